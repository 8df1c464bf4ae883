#pragma once
// The start of a program's window: the Qt application object, made only when
// a window can be opened, with the program's icon and desktop entry. Without
// a display the process ends with one line on standard error and status 1
// rather than Qt's abort. Called by the entry points of mvn's main window and
// of Perdix:
//
//   int argc = ...; auto app = StartWindowApplication(argc, argv, {"perdix", "", "morvane-perdix"});
//   TFrmIcon window(...); window.show(); return QApplication::exec();
#include <QApplication>
#include <memory>
#include <string>

struct TWindowProgram {
  const char* Name;       // starts the failure line ("perdix: cannot open a window: ...")
  const char* Hint;       // ends it ("; to convert, give an output: ..."), may be ""
  const char* DesktopId;  // the desktop entry and the icon's name ("morvane")
};

// The line a program prints when it cannot open a window, with its newline.
std::string NoWindowLine(const TWindowProgram& program, const std::string& reason);

// Makes the application (argc must outlive it), or ends the process as above.
std::unique_ptr<QApplication> StartWindowApplication(int& argc, char** argv, const TWindowProgram& program);

// Keeps the buffers of a screen's size (a picture fitted to the window, its
// drawing surface) in the heap from the start, where the allocator puts them
// only after the first has been freed: a window's first step to the next
// picture then costs no more fresh memory than the later ones. Called by
// StartWindowApplication; a tool that makes its own application calls it.
void KeepScreenBuffersInHeap();

// The program's icon from the pictures beside it (data/appicons/ID-SIZE.png,
// 16 to 256 pixels); a null icon when they are missing.
QIcon ProgramIcon(const std::string& desktopId);
