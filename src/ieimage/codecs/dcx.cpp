/*
 * Reads, counts and inserts the pages of DCX files, leaving the images themselves to the PCX
 * codec. The page table is the hub: ReadDCXPageTable expects the stream just behind the signature,
 * and because IsDCXStream puts the position back, its callers skip 4 bytes before reading the
 * table. GetDCXPageSizes then turns the offsets into the byte counts that bound a PCX read or the
 * copying of an old page. No state is kept between calls but the stream's position.
 */
#include "ieimage/codecs/dcx.h"

#include <algorithm>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/pcx.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"

std::vector<uint32_t> ReadDCXPageTable(TStream& stream) {
  std::vector<uint32_t> offsets;
  uint8_t entry[4];
  // A partial entry at the stream's end is dropped and ends the table like a 0 does.
  while (static_cast<int>(offsets.size()) < kDCXMaxPages && stream.Read(entry, 4) == 4) {
    const uint32_t offset = IEGetLE32(entry);
    if (offset == 0) break;
    offsets.push_back(offset);
  }
  return offsets;
}

bool IsDCXStream(TStream& stream) {
  const int64_t start = stream.Position();
  bool result = false;
  try {
    uint8_t signature[4];
    if (stream.Read(signature, 4) == 4 && IEGetLE32(signature) == kDCXSignature) {
      const int64_t size = stream.Size() - start;  // offsets count from the signature
      // An empty table passes too, so callers have to handle a file without pages.
      result = true;
      for (const uint32_t offset : ReadDCXPageTable(stream)) result = result && offset < size;
    }
  } catch (...) {
    stream.Position(start);
    throw;
  }
  stream.Position(start);
  return result;
}

int32_t CountDCXImages(TStream& stream) {
  const int64_t start = stream.Position();
  int32_t count = 0;
  try {
    stream.Seek(4, soCurrent);
    count = static_cast<int32_t>(ReadDCXPageTable(stream).size());
  } catch (...) {
    stream.Position(start);
    throw;
  }
  stream.Position(start);
  return count;
}

// Offsets need not ascend: 100, 500, 300 in a stream of 900 bytes give 200, 400, 200. Equal
// offsets get equal sizes, and an offset past the end gets 0.
std::vector<int64_t> GetDCXPageSizes(int64_t streamSize, const std::vector<uint32_t>& offsets) {
  std::vector<int64_t> sizes;
  sizes.reserve(offsets.size());
  for (const uint32_t offset : offsets) {
    int64_t end = streamSize;
    for (const uint32_t other : offsets)
      if (other > offset && other < end) end = other;
    sizes.push_back(std::max<int64_t>(end - offset, 0));
  }
  return sizes;
}

void ReadDCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly) {
  if (!IsDCXStream(stream)) {
    progress.Abort();
    return;
  }
  const int64_t start = stream.Position();
  stream.Seek(4, soCurrent);
  const std::vector<uint32_t> offsets = ReadDCXPageTable(stream);
  if (offsets.empty()) {
    progress.Abort();  // page offset 0 would be the signature, no PCX header
    return;
  }
  // The upper bound needs at least one page, hence the test for an empty table above.
  const int32_t index = std::clamp<int32_t>(params.DCX_IMAGEINDEX, 0, static_cast<int32_t>(offsets.size()) - 1);
  params.SetImageIndex(index);
  const std::vector<int64_t> sizes = GetDCXPageSizes(stream.Size() - start, offsets);
  stream.Position(start + offsets[index]);
  ReadPCXStream(stream, bitmap, params, sizes[index], progress, parametersOnly);
}

void WriteDCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const int64_t size = stream.Size();
  std::vector<uint32_t> offsets;
  if (size > 0) {
    stream.Position(0);
    if (!IsDCXStream(stream)) {
      progress.Abort();
      return;
    }
    stream.Seek(4, soCurrent);
    offsets = ReadDCXPageTable(stream);
  }
  const std::vector<int64_t> sizes = GetDCXPageSizes(size, offsets);
  const int64_t n = static_cast<int64_t>(offsets.size());
  // A file without pages is no DCX file: a new one gets the image whatever the index.
  const int64_t index = n == 0 ? 0 : params.DCX_IMAGEINDEX;
  // An index outside 0..n adds no page, so a full table is no obstacle then.
  if (n + 1 > kDCXMaxPages && index >= 0 && index <= n) {
    progress.Abort();  // the table has room for kDCXMaxPages pages
    return;
  }

  TMemoryStream file;
  // Room for the old pages, the new one and the closing 0: 3 pages give 5 entries, 20 bytes, and
  // the first page starts at 24.
  std::vector<uint8_t> table(static_cast<size_t>(4 * std::min<int64_t>(n + 2, kDCXMaxPages + 1)), 0);
  uint8_t signature[4];
  IEPutLE32(signature, kDCXSignature);
  file.WriteBuffer(signature, 4);
  file.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  size_t entry = 0;
  const auto record = [&] {
    if (file.Position() > UINT32_MAX) throw EWriteError("DCX file too large");
    IEPutLE32(table.data() + 4 * entry++, static_cast<uint32_t>(file.Position()));
  };
  // Runs once more than there are old pages, so that index n appends. With 2 pages and index 1 the
  // order is old 0, new, old 1.
  for (int64_t p = 0;; ++p) {
    if (p == index) {
      record();
      WritePCXStream(file, bitmap, params, progress);
      if (progress.Aborted()) return;
    }
    if (p == n) break;
    record();
    stream.Position(offsets[p]);
    if (sizes[p] > 0) IECopyStream(file, stream, sizes[p]);  // a count of 0 would copy everything
  }
  // The offsets are known only now, so the filled table overwrites the zeros that held its place.
  file.Position(4);
  file.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  stream.Position(0);
  // Emptied first, or a shorter new file would keep the old one's tail.
  stream.SetSize(0);
  file.Position(0);
  IECopyStream(stream, file, file.Size());
}
