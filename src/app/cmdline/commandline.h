#pragma once
// The command-line converter: `mvn MASK [OPTION ...] OUTPUT` converts every
// file that MASK names without showing a window.
//
// MASK is a path whose name part may hold "*" and "?" (a folder part is
// required). OUTPUT starts with nine characters that are not examined (for
// example "--output="), then the output folder, a name pattern in which every
// "*" stands for the input's name without its extension, and the output
// extension, which chooses the writer. Each OPTION is applied to every file in
// command-line order: characters 2 to 5 (in any case) name it, and its fields
// follow at a fixed offset.
//
// Every failure prints one line on the error stream: a file that cannot be
// read (it is then not saved), an image that cannot be written, an option
// that is ignored or fails. The result is the program's exit status: 1 when
// any file failed to load or save or nothing could be converted at all, else 0.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/common/inputload.h"

class TIEImageIO;

// A failure line kept to be printed in the order of the files; Option is the
// parameter's index for an option's failure (printed for one file only).
struct TReportLine {
  static constexpr size_t kNoOption = static_cast<size_t>(-1);
  size_t Option = kNoOption;
  std::string Text;
};

// What lives through one run besides the per-file objects. Each file is
// converted with a copy of it that collects its lines.
struct TCommandLineRun {
  std::ostream* Errors = nullptr;  // where failure lines go
  std::vector<TReportLine>* Lines = nullptr;  // when set, lines are kept here instead
  bool KeepDate = false;           // set by "keep", never cleared during the run
  TInputDate InputDate;            // of the file being converted
  std::string InputPath;           // the file being converted
  bool Failed = false;             // a file failed to load or save
  // Set once the plug-ins were registered, or found needed by no input, for
  // the whole run before its loads began (they may run on several threads).
  bool PluginsSettled = false;
  // The least size the first resize needs (0: none): a reader that can decode
  // at a reduced scale may stop at the smallest scale that still holds it.
  int ShrinkWidth = 0, ShrinkHeight = 0;
  // The parameter of a rotation that the output's writer does as it writes
  // (0: none).
  size_t TurnOnSave = 0;

  std::string Program = "mvn";  // the name the program was started by, which begins each line
  // One line: Program + ": " + subject + ": " + reason.
  void Report(const std::string& subject, const std::string& reason, size_t option = TReportLine::kNoOption);
};

// How a run talks: the name its lines begin with (the program's name as it
// was started: "morvane: ..."), and whether the terminal of its progress line
// takes no escape codes (TERM=dumb: the line is rubbed out with spaces).
struct TCommandLineStyle {
  std::string Program = "mvn";
  bool PlainTerminal = false;
};

// Converts as described above; params are the program's parameters (at least
// two). With a progressWidth (the columns of the terminal that errors goes
// to; 0: errors is no terminal) a run of several files shows which file it is
// at on one line of errors that is erased at the end. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& params, std::ostream& errors, int progressWidth = 0,
                   const TCommandLineStyle& style = {});

// Whether a conversion that can stream its rows from the reader to the
// writer does (on by default; see StartJPEGScanAhead): tests turn it off to
// hold the streamed output against the conversion through a whole picture.
void SetCommandLineStreaming(bool on);

// Loads one input file into io (page -1: the first page) and records its date
// in run. False, with a failure line printed, when no image came.
bool LoadImageForCommandLine(TIEImageIO& io, const std::string& fileName, int page, TCommandLineRun& run);

// Writes io's image to path by the path's extension, then gives it the input's
// date when "keep" was given. False, with a failure line printed, when nothing
// was written.
bool SaveImageByExtension(TIEImageIO& io, const std::string& path, TCommandLineRun& run);
// The same with the writing done by save, which gives the reason when it
// fails: after the checks every output passes (not over an input of several
// pages, nor over a file that may not be replaced).
bool SaveCheckedOutput(const std::string& path, TCommandLineRun& run,
                       const std::function<bool(std::string& error)>& save);
