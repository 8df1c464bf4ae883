#pragma once
// The progress line of a command-line run on a terminal: "37/150 photo_037.jpg"
// on one line that each step rewrites, cleared before a failure line is
// printed and at the end, so that what stays on the screen is the failures
// alone. Made by RunCommandLine when the program's standard error is a
// terminal (width 0: no line at all); on a terminal that takes no escape
// codes (plain: TERM=dumb) the line is rubbed out with spaces instead:
//
//   TProgressLine progress(errors, 80, !TerminalTakesEscapes(std::getenv("TERM")));
//   progress.Show(36, 150, "photos/photo_037.jpg");  ...  progress.Clear();
#include <ostream>
#include <string>

class TProgressLine {
public:
  // width: the terminal's columns; the line keeps within them.
  TProgressLine(std::ostream& out, int width, bool plain = false) : FOut(out), FWidth(width), FPlain(plain) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Shows file index (from 0) of count, by its name without the folder.
  void Show(size_t index, size_t count, const std::string& path);
  // Erases the line when one is shown.
  void Clear();

private:
  void Erase();
  std::ostream& FOut;
  int FWidth;
  bool FPlain;
  size_t FShownBytes = 0;  // of the line shown (plain: what the spaces cover)
  bool FShown = false;
};

// False for a terminal that is known to take no escape codes: TERM unset,
// empty or "dumb".
bool TerminalTakesEscapes(const char* term);

// The text of a progress line: "37/150 photo_037.jpg", control characters as
// "?", cut to width - 1 columns (counting UTF-8 characters), so that it never
// wraps onto a second line.
std::string ProgressText(size_t index, size_t count, const std::string& path, int width);
