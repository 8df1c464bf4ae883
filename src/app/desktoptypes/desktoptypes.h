#pragma once
// The MIME types of the files the program reads, for its desktop entry's
// MimeType line (the build writes it from its own table of them,
// data/desktop/morvane.mimetypes, which the install tests check against
// ReadableMimeTypes): each type of the system's shared-mime-info with a plain
// "*.ext" pattern whose extension the program reads: a readable type of the
// file-type registry (built-in or an image plug-in's), a picture of the
// picture registry or the additional readers, a PostScript-family document,
// or a file the main window lists when it browses a folder (those it reads
// by their extension, such as animated cursors, and portable anymaps,
// known by their content). Kept are pictures (image/...), the documents the program shows
// a page of (PDF, PostScript, Illustrator, DICOM, FITS), MNG and animated
// cursors; videos are left out (the program shows their first frame, but
// is no video player), and so are the types of other files that share an
// extension (.tar Targa files are no tar archives). HD Photo, which
// Debian 12's shared-mime-info (2.2) does not know, has its registered type
// image/jxr, which later versions define. Sorted, without duplicates.
#include <string>
#include <vector>

// The first "mime/globs2" of the system's data folders (XDG_DATA_DIRS;
// shared-mime-info's), or "" when there is none: then no type can be told.
std::string SystemMimeGlobs();

// Sets up the I/O and the readers and registers the image plug-ins beside
// the program first.
std::vector<std::string> ReadableMimeTypes();

// True when the program reads files of the lower-case extension (with its
// dot) by that extension or their content.
bool ReadsExtension(const std::string& lowerExtension);

// A line of the build's table of the entry's types
// (data/desktop/morvane.mimetypes): the type, and whether it needs a newer
// shared-mime-info than Debian 12's (the word "newer" after it).
struct TMimeTableEntry {
  std::string Type;
  bool Newer = false;
};
// The table's entries; "#" lines and blank lines are comments. False, with
// the line, for a line of another form.
bool ReadMimeTable(const std::string& text, std::vector<TMimeTableEntry>& entries, std::string& error);

// The types the system's shared-mime-info defines (the "types" file beside
// globs, which SystemMimeGlobs gives).
std::vector<std::string> SystemMimeTypes(const std::string& globs);

// A desktop entry from a template: each line "MimeType=" gets the types,
// each followed by ";".
std::string DesktopEntryWithTypes(const std::string& entryTemplate, const std::vector<std::string>& types);
