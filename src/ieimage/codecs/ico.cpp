#include "ieimage/codecs/ico.h"

#include <cstdint>
#include <vector>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iestreams.h"

namespace {

constexpr int64_t kHeaderSize = 6;
constexpr int64_t kEntrySize = 16;

// The directory test shared by icons (type 1) and cursors (type 2).
bool IsIconDirectory(TStream& stream, uint16_t type) {
  const int64_t available = stream.Size() - stream.Position();
  if (available < 23) return false;
  uint8_t header[kHeaderSize];
  if (IEPeekBytes(stream, header, kHeaderSize) != kHeaderSize || IEGetLE16(header) != 0 ||
      IEGetLE16(header + 2) != type || IEGetLE16(header + 4) == 0)
    return false;
  const int64_t count = IEGetLE16(header + 4);
  const int64_t size = kHeaderSize + count * kEntrySize;
  if (available < size) return false;
  std::vector<uint8_t> file(static_cast<size_t>(size));
  if (IEPeekBytes(stream, file.data(), size) != size) return false;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + kHeaderSize + i * kEntrySize;
    const int64_t entryEnd = kHeaderSize + (i + 1) * kEntrySize;
    if (entry[3] != 0 || IEGetLE32(entry + 8) == 0 || IEGetLE32(entry + 12) < entryEnd) return false;
  }
  return true;
}

}  // namespace

bool IsICOStream(TStream& stream) { return IsIconDirectory(stream, 1); }
bool IsCURStream(TStream& stream) { return IsIconDirectory(stream, 2); }

int CountICOImages(TStream& stream) {
  uint8_t header[kHeaderSize];
  return IEPeekBytes(stream, header, kHeaderSize) == kHeaderSize ? IEGetLE16(header + 4) : 0;
}

int IEGetICOImageCount(const std::string& fileName) {
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return CountICOImages(file);
  } catch (const std::exception&) {
    return 0;
  }
}
