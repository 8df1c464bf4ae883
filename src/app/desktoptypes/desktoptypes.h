#pragma once
// The MIME types of the files the program reads, for its desktop entry's
// MimeType line: the extensions of every readable type of the file-type
// registry (the built-in types and the image plug-ins') and of the picture
// registry, each given the type the system's shared-mime-info gives it.
// Kept are pictures (image/...), the documents the program shows a page of
// (PDF, PostScript, Illustrator, DICOM, FITS) and MNG and animated cursors;
// videos are left out (the program shows their first frame, but is no
// video player), and so are the types of other files that share an
// extension (.tar Targa files are no tar archives). HD Photo, which
// Debian's shared-mime-info does not know, has its registered type
// image/jxr. Sorted, without duplicates.
#include <string>
#include <vector>

// Registers the image plug-ins beside the program and the readers first.
std::vector<std::string> ReadableMimeTypes();

// A desktop entry from a template: each line "MimeType=" gets the types,
// each followed by ";".
std::string DesktopEntryWithTypes(const std::string& entryTemplate, const std::vector<std::string>& types);
