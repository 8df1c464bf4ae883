#pragma once
// The interface of "mvnwindow.so", the main window, which the program opens
// from its own folder only when it starts with fewer than two parameters, so
// that the command line never loads Qt or needs a display.
extern "C" {
// Runs the window until it closes; argv[1], when there is one, is the file
// to open. The result is the program's exit status.
int MorvaneRunMainWindow(int argc, char** argv);
}

constexpr const char* kMorvaneWindowModule = "mvnwindow.so";
