#pragma once
// What the PNG reader and writer share of libpng: the error handlers and the
// guard every libpng call runs under.
//
// libpng reports errors by calling its error handler, which must not return;
// ours jumps back to the setjmp of PNGGuarded. The frames between them (the
// guard, the step and libpng's own) hold no object with a destructor, and no
// C++ exception crosses libpng: the stream callbacks catch their streams'.
#include <png.h>

#include <csetjmp>

[[noreturn]] inline void PNGErrorHandler(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void PNGWarningHandler(png_structp, png_const_charp) {}

// Runs step (libpng calls only, no objects with destructors); false when
// libpng reported an error on the way.
template <class TStep> bool PNGGuarded(png_structp png, const TStep& step) {
  if (setjmp(png_jmpbuf(png))) return false;
  step();
  return true;
}
