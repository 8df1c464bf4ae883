#pragma once
// Steps of saving one output file that the batch and the command line share:
// the writer of each output extension, the paper sizes of the PostScript and
// PDF options and the file date.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// The page count of input when output names the same file (by any name) and
// holds more than one page, which a conversion writing one page would lose;
// 0 when the output may be written.
int PagesLostOnItself(const std::string& input, const std::string& output);

// The input files of a run, known by what they are (device and inode), so
// that an output can be checked against the inputs not yet read: writing it
// would replace one of them before its turn.
class TRunInputs {
public:
  explicit TRunInputs(const std::vector<std::string>& inputs);
  // The last index of an input that path names, or -1 (also when path does
  // not exist).
  int64_t LastIndexOf(const std::string& path) const;
  // The input after index that output would replace, or "" when none does
  // (the row's own input is its own affair).
  std::string LaterInputReplacedBy(const std::string& output, size_t index) const;

private:
  std::vector<std::string> FInputs;
  std::map<std::pair<uint64_t, uint64_t>, size_t> FLast;
};
