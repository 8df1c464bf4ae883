#include "ieimage/codecs/dcx.h"

#include "ieimage/codecs/codeccommon.h"

std::vector<uint32_t> ReadDCXPageTable(TStream& stream) {
  std::vector<uint32_t> offsets;
  uint8_t entry[4];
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

int CountDCXImages(TStream& stream) {
  const int64_t start = stream.Position();
  int count = 0;
  try {
    uint8_t signature[4];
    if (stream.Read(signature, 4) == 4) count = static_cast<int>(ReadDCXPageTable(stream).size());
  } catch (...) {
    stream.Position(start);
    throw;
  }
  stream.Position(start);
  return count;
}

int IEGetDCXImageCount(const std::string& fileName) {
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return CountDCXImages(file);
  } catch (const std::exception&) {
    return 0;
  }
}
