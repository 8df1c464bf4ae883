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
// its dot): the batch's rules of the format options (formatoptions.h) and the
// advanced options' resolution. Raises EConvertError for a JPEG 2000 rate
// that is no number.
void SetBatchSaveParams(TIEImageIO& io, const std::string& lowerExtension, const TBatchSettings& settings);

// Writes the image; false with the reason when nothing (or not all) was
// written. The date is given also after a failed write, when the file exists.
bool SaveBatchImage(TIEImageIO& io, const std::string& path, bool append, const TBatchSettings& settings,
                    const TInputDate& inputDate, std::string& error);
