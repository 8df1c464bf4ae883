#pragma once
// Perdix's command line: `perdix [FILE ...]` opens the files into its grid
// (as a desktop's "Open with" passes them); `--help` (`-h`) prints the
// usage and `--version` (`-V`) the version on standard output, and the
// program ends with status 0 before Qt starts. A file that does not exist
// is named on standard error; when none of the files exists the program ends
// with status 1 without a window.
#include <ostream>
#include <string>
#include <vector>

inline constexpr const char* kPerdixVersion = "2.0.3";

// args: the parameters without the program's name; name: the name the
// program was started by ("perdix"), which begins its lines.

// True when args ask for the usage or the version, which it prints to out.
bool PrintPerdixInfo(const std::vector<std::string>& args, const std::string& name, std::ostream& out);
// The files of args that exist, as absolute paths; false, with a line to
// errors for each, when some do not exist.
bool ReadPerdixFiles(const std::vector<std::string>& args, const std::string& name, std::ostream& errors,
                     std::vector<std::string>& files);
