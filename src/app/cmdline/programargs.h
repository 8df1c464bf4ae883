#pragma once
// What mvn does with its parameters: convert (two or more), open the window
// (none, or a file), or, for one parameter that starts with "-" and names no
// file, print its usage or its version. Called by the program's main routine:
//
//   switch (ChooseStartMode(params)) { case TStartMode::Usage: std::cout << UsageText(name); ... }
#include <string>
#include <vector>

enum class TStartMode {
  Convert,  // RunCommandLine
  Window,   // the main window, with the file of the one parameter
  Usage,    // -h, --help and any other dash word that names no file
  Version,  // --version, -version, -V
};

// params: the program's parameters without its name.
TStartMode ChooseStartMode(const std::vector<std::string>& params);

// The name the program was started by ("mvn", "morvane"): argv[0]'s last part.
std::string ProgramName(const char* argv0);

// A short usage for the program started as name, with its newline.
std::string UsageText(const std::string& name);
// "Morvane 7.85" (the project's version) and its newline.
std::string VersionText();
// What a start of the window without a display adds to its line: how to
// convert instead.
std::string NoWindowHint(const std::string& name);
