#pragma once
// Our layer over the freedesktop.org conventions where the program meets the
// desktop: which program opens a file type (a .desktop file of ours and the
// defaults of mimeapps.list, with our own record of the defaults we replaced),
// a shared-mime-info package for the image types the system does not know,
// and renaming that never replaces a file.
#include <string>
#include <utility>
#include <vector>

// $XDG_DATA_HOME (~/.local/share), $XDG_CONFIG_HOME (~/.config) and
// $XDG_DATA_DIRS (/usr/local/share:/usr/share), with a "/" at the end.
std::string XdgDataHome();
std::string XdgConfigHome();
std::vector<std::string> XdgDataDirs();

// Our desktop file's name ("morvane.desktop").
inline constexpr const char* MorvaneDesktopFile = "morvane.desktop";

// The MIME type the system's shared-mime-info gives files with extension
// (with or without its dot, any case); "" when it knows none.
std::string SystemMimeTypeOfExtension(const std::string& extension);
// The type we give an extension: the system's, else our own
// "image/x-morvane-EXT".
std::string MimeTypeOfExtension(const std::string& extension);

// The user's lists of default applications, the first that names a type
// deciding: $XDG_CONFIG_HOME/DESKTOP-mimeapps.list for each desktop of
// $XDG_CURRENT_DESKTOP (in lower case, in order), then mimeapps.list.
std::vector<std::string> MimeAppsLists();

// The default application of a MIME type in the user's lists above ("" when
// none is set there).
std::string DefaultApplication(const std::string& mimeType);

// Associates or releases each extension of boxes (extension, on). On: our
// desktop file becomes the default of its type in mimeapps.list, and in a
// desktop's own list where that names another default; the default it
// replaces is kept in our record the first time only. Off: a type is given
// back only while its default is still ours and our record holds what it
// replaced; other programs' defaults are never touched, and a type that an
// extension still switched on shares stays ours. exePath goes into the
// desktop file's Exec line (quoted), icon into its Icon line. False when a
// file could not be written.
bool ApplyFileAssociations(const std::string& exePath, const std::string& icon,
                           const std::vector<std::pair<std::string, bool>>& boxes);

// The Icon value of a desktop file of ours: the theme's name id when the
// hicolor theme of the user's or the system's data folders holds it (an
// installed program), else the picture in the program's data folder
// (dataFolder/appicons/ID-256.png, sysinfo.h).
std::string ProgramDesktopIcon(const std::string& dataFolder, const std::string& id);

// An application of a desktop file.
struct TDesktopApplication {
  std::string Name;  // its Name
  std::string Exec;  // its Exec line, as written
  std::string File;  // the desktop file
};
// The applications whose desktop files (user's first, then the system's)
// name mimeType, without hidden or NoDisplay ones, ours and duplicates, by name.
std::vector<TDesktopApplication> DesktopApplicationsFor(const std::string& mimeType);
// The program and arguments of an Exec line for file: quoted arguments
// unquoted, %f %F %u %U replaced by the file (one argument, whatever it holds),
// other field codes dropped. Empty when the line cannot be read.
std::vector<std::string> DesktopExecArguments(const std::string& exec, const std::string& file);

// A path as URIs and the trash's records write it: bytes other than
// letters, digits and "/-._~" as %XX.
std::string PercentEncodedPath(const std::string& path);

// Renames from to to in the same file system; never replaces an existing
// file. False with the system's error number (EEXIST: to exists) in error.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error);
