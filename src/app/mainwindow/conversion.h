#pragma once
// Convert: the shown image, or every page of a multi-page source, written
// as one of the 44 output types of the save dialog, with the writers'
// options of the stored format options ("format_options") by Convert's own
// rules (formatoptions.h).
#include <string>

#include "app/mainwindow/imagedocument.h"

struct TBatchSettings;

// The name written: the chosen name without the extension it was typed
// with (only the part after the last dot of the file name) and with the
// extension of the chosen type.
std::string ConvertTargetName(const std::string& chosen, int savePosition);

struct TConvertRequest {
  std::string Target;     // after ConvertTargetName
  int SavePosition = 1;   // 1 to 44
  bool KeepDate = true;   // "Keep date && time the file was created"
  bool MultiPage = false; // "Multipage image -> multipage image conversion"
};

// True for the types whose writing changes the document's image: the
// wireless bitmaps, dithered to black and white first.
bool ConvertChangesImage(int savePosition);

// True when the request writes every page of the source.
bool IsMultiPageConversion(const TImageDocument& document, const TConvertRequest& request);

// Writes; false with the reason. A multi-page output is written to a
// temporary file beside the target and renamed over it only when every page
// was read and written, so a target that is its own source keeps its pages;
// a page that cannot be read stops the conversion.
bool ConvertImage(TImageDocument& document, const TConvertRequest& request, const TBatchSettings& settings,
                  const TOpenOptions& options, std::string& error);

// The format options, the input options and the panel as the batch stores
// them, with the batch's advanced options off (they are not the window's).
TBatchSettings ConversionSettings();
