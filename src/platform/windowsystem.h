#pragma once
// Whether a program can open a window at all, asked before Qt is started:
// Qt ends the process with an abort when none of its platforms can connect,
// so the programs check first and end with one line instead. Used by the
// entry points of mvn's window and Perdix:
//
//   const std::string reason = NoWindowSystemReason(argc, argv, std::getenv);
//   if (!reason.empty()) { print("cannot open a window: " + reason); return 1; }
#include <functional>
#include <string>

// Reads an environment variable (std::getenv, or a table in tests); nullptr
// when it is not set.
using TEnvironmentReader = std::function<const char*(const char*)>;

// Why no window can be opened ("no display"), or "" when one can or when only
// trying can tell. The platforms asked for are those of a "-platform NAME"
// argument, else of QT_QPA_PLATFORM (a ";" list, each name possibly with
// ":options"), else X11 and, when WAYLAND_DISPLAY is set, Wayland. X11 needs
// DISPLAY; any other platform (Wayland, offscreen, vnc, eglfs, ...) is left
// to Qt to try.
std::string NoWindowSystemReason(int argc, char** argv, const TEnvironmentReader& env);
