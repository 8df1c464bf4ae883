#pragma once
// The EXIF and IPTC grids of the metadata dialog, without any widget: the
// 47 EXIF rows with how each is shown and written back, the 31 IPTC items,
// the exposure as a fraction, and the write-back that checks every edited
// row before it changes anything.
#include <cstdint>
#include <string>
#include <vector>

class TIEImageIO;
class TIOParamsVals;

// How a row shows its field and whether Update writes it back.
enum class TExifShow : uint8_t { Text, Integer, Float, Exposure, Wide };
enum class TExifWrite : uint8_t { No, Text, Integer, Float, FloatStrict };

struct TExifRow {
  const char* Name;
  TExifShow Show;
  TExifWrite Write;
};
// Rows 1 to 47 (index 0 is row 1).
const std::vector<TExifRow>& ExifRows();

struct TIptcItem {
  int32_t Record, DataSet;
  const char* Name;
};
// The IPTC items the dialog offers, in its order.
const std::vector<TIptcItem>& IptcItemTable();

// value x 10^digits rounded (halves to even) over 10^digits, then reduced by
// 10 down to 2 until a pass divides nothing. False when the scaled value does
// not fit 64 bits (the caller shows the number itself).
bool FloatToFraction(int digits, int64_t& numerator, int64_t& denominator, double value);
// "1/125"; a value too large for a fraction as its decimal text.
std::string FormatExposureTime(double value);

// Column 1 of the EXIF grid, one text per row.
std::vector<std::string> ExifGridTexts(const TIOParamsVals& params);
// Column 1 of the IPTC grid: the texts of each item joined by "; ".
std::vector<std::string> IptcGridTexts(const TIOParamsVals& params);

// Writes the rows Update writes back from texts (one per row) into params,
// those whose text differs from what the record shows (the edited ones).
// Nothing is written when an edited row that needs a number holds none: the
// result is then the row's number (1-based), else 0.
int ApplyExifTexts(TIOParamsVals& params, const std::vector<std::string>& texts);
// Rewrites the EXIF block of a JPEG file from the record, without touching
// its compressed data; false (file unchanged) for a file that is no JPEG or
// cannot be rewritten.
bool InjectExifIntoJpeg(TIEImageIO& io, const std::string& fileName);
