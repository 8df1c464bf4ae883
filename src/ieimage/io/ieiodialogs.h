#pragma once
// The dialogs the I/O object opens (print preview, open and save picture,
// parameters preview, scanner choice). The library has no windows of its
// own: the display fills these hooks in; a hook left empty answers as a
// dialog the user cancelled.
#include <cstdint>
#include <functional>
#include <string>

class TIEImageIO;

struct TIEPrintPreviewRequest {
  int Kind = 0;  // 0 the full form, 1 the simple one
  std::string Text;  // the print task's name
  int Value = 0;
  std::string Caption;
};

struct TIEFileDialogRequest {
  bool Save = false;
  std::string InitialDir, FileName;
  bool AlwaysAnimate = false;
  int Value = 0;
  std::string Text;
  std::string Title;   // empty: the dialog's own
  std::string Filter;  // "Name|*.a;*.b|..." ; empty: every known format
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
  // Out: the image of a multi-image file the user chose (open dialog).
  int ImageIndex = 0;
};

struct TIEIODialogs {
  // True when the user confirmed (and printed).
  std::function<bool(TIEImageIO& io, const TIEPrintPreviewRequest& request)> PrintPreview;
  // The chosen file name; empty when cancelled.
  std::function<std::string(TIEImageIO& io, TIEFileDialogRequest& request)> FileDialog;
  // The "Parameters preview" dialog over pages (ParamDialogPages bits); true
  // when it closed with OK.
  std::function<bool(TIEImageIO& io, uint32_t pages)> ParamsPreview;
  // The scanner chooser: the chosen device name, empty when none was chosen.
  std::function<std::string(TIEImageIO& io)> SelectScanner;
};

// The hooks in use (process-wide, UI thread).
TIEIODialogs& IEIODialogs();
