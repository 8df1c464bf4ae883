#pragma once
// The saver of a batch run: writes the run's image to an output file by the
// output's extension, with the writer options of the format options and,
// with advanced options on, the resolution of the advanced options; appends
// a page to an existing GIF, TIFF or DCX file; gives the output the input's
// date when "Keep date && time" is on.
#include <string>

#include "app/common/inputload.h"

class TIEImageIO;
struct TBatchSettings;

// Fills io's parameter record for the output extension (lower case, with
// its dot). Raises EConvertError for a JPEG 2000 rate that is no number.
void SetBatchSaveParams(TIEImageIO& io, const std::string& lowerExtension, const TBatchSettings& settings);

// The PS and PDF compression codes of the compression item (0 "RLE",
// 1 "G3FAX", 2 "G4FAX", 3 "JPEG"): each label gives its own coding.
uint8_t BatchPSCompression(int32_t item);
uint8_t BatchPDFCompression(int32_t item);
// The paper of the PS and PDF options: the image's size or the custom size
// with "Use custom size", else the paper table.
void BatchPaperSize(const TBatchSettings& settings, int imageWidth, int imageHeight, int32_t& width,
                    int32_t& height);

// Writes the image; false with the reason when nothing (or not all) was
// written. The date is given also after a failed write, when the file exists.
bool SaveBatchImage(TIEImageIO& io, const std::string& path, bool append, const TBatchSettings& settings,
                    const TInputDate& inputDate, std::string& error);
