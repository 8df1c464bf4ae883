#pragma once
// DCX files: the 32-bit signature 987654321, a table of 32-bit page offsets
// from the signature's position (ended by an entry 0 or after 1024 entries),
// then the pages, each a PCX image. Numbers little-endian.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

inline constexpr uint32_t kDCXSignature = 987654321;
inline constexpr int kDCXMaxPages = 1024;

// The page offsets of the table at the stream's position (the table ends at
// an entry 0, after kDCXMaxPages entries, or where the stream ends).
std::vector<uint32_t> ReadDCXPageTable(TStream& stream);

// True when the stream begins with the signature and every page offset of the
// table lies inside the stream after the signature's position. The stream
// position is kept.
bool IsDCXStream(TStream& stream);

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// The number of pages of the table behind the 4-byte signature at the
// stream's position (the signature is not tested). The position is kept.
int32_t CountDCXImages(TStream& stream);

// The length of every page: from its offset to the nearest larger offset of
// another page, or to streamSize.
std::vector<int64_t> GetDCXPageSizes(int64_t streamSize, const std::vector<uint32_t>& offsets);

// Reads page DCX_IMAGEINDEX (held to the pages there are and stored back
// through the record's image index) of the DCX file at the stream's
// position; a stream that is not one sets the abort flag.
void ReadDCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly);

// Inserts the bitmap as page DCX_IMAGEINDEX (appended at the page count;
// past it the file keeps its pages only) into the DCX file the stream holds
// from its start; an empty stream (or one holding no pages) becomes a
// one-page file whatever the index. The new file is
// built in memory and replaces the stream's content only when it was made
// whole: a stream that is not a DCX file, or a failed page, sets the abort
// flag and leaves the stream as it was.
void WriteDCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
