#include "ieimage/codecs/ico.h"

#include <cstdint>
#include <vector>

#include "ieimage/codecs/bmpcommon.h"

namespace {

constexpr int64_t kHeaderSize = 6;
constexpr int64_t kEntrySize = 16;

// The directory test shared by icons (type 1) and cursors (type 2).
bool IsIconDirectory(TStream& stream, uint16_t type) {
  const int64_t start = stream.Position();
  if (stream.Size() - start < 23) return false;
  bool result = false;
  try {
    uint8_t header[kHeaderSize];
    if (stream.Read(header, kHeaderSize) == kHeaderSize && IEGetLE16(header) == 0 &&
        IEGetLE16(header + 2) == type && IEGetLE16(header + 4) > 0) {
      const int64_t count = IEGetLE16(header + 4);
      const int64_t directorySize = count * kEntrySize;
      std::vector<uint8_t> directory;
      if (stream.Size() - start >= kHeaderSize + directorySize) {
        directory.resize(static_cast<size_t>(directorySize));
        result = stream.Read(directory.data(), directorySize) == directorySize;
      }
      for (int64_t i = 0; result && i < count; ++i) {
        const uint8_t* entry = directory.data() + i * kEntrySize;
        const int64_t entryEnd = kHeaderSize + (i + 1) * kEntrySize;
        result = entry[3] == 0 && IEGetLE32(entry + 8) > 0 && IEGetLE32(entry + 12) >= entryEnd;
      }
    }
  } catch (...) {
    stream.Position(start);
    throw;
  }
  stream.Position(start);
  return result;
}

}  // namespace

bool IsICOStream(TStream& stream) { return IsIconDirectory(stream, 1); }
bool IsCURStream(TStream& stream) { return IsIconDirectory(stream, 2); }
