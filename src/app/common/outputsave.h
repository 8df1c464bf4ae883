#pragma once
// Steps of saving one output file that the batch and the command line share:
// the writer of each output extension, the paper sizes of the PostScript and
// PDF options and the file date.
#include <cstdint>
#include <filesystem>
#include <string>

class TIEImageIO;

// Paper sizes in points, by paper index 0 to 11: A0, A1, A2, A3, A4, A5, A6,
// B5, Letter, Legal, Ledger (landscape), 11"x17".
struct TPaperSize {
  int32_t Width, Height;
};
constexpr int BatchPaperCount = 12;
extern const TPaperSize BatchPaperSizes[BatchPaperCount];

enum TOutputWriter : uint8_t {
  owFile,    // the I/O object's save by file name (typed savers, plug-ins)
  owStream,  // the typed saver of FileType, for extensions the save by name does not map to it
  owRawPixels,  // headerless pixels as the record's BMPRAW group lays them out
  owJNG,     // JNG through the JNG writer
  // The image as one bitmap in a Windows metafile, plain or enhanced.
  owWMF,
  owEMF,
};

struct TOutputType {
  TOutputWriter Writer = owFile;
  int32_t FileType = 0;  // of owStream
};

// The writer of an output extension (lower case, with its dot).
TOutputType OutputTypeOf(const std::string& lowerExtension);

// Writes the I/O object's image to path; a failed write leaves an existing
// file as it was. False with the reason for the user in error.
bool SaveBatchOutput(TIEImageIO& io, const std::string& path, const TOutputType& type, std::string& error);

// Gives the file the modification date; false when it cannot.
bool SetFileDate(const std::string& path, std::filesystem::file_time_type date);
