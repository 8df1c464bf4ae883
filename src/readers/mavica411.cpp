/*
 * Turns a fixed 64 x 48 picture stored as 6-byte groups, four brightness bytes and one Cb and Cr
 * pair shared by them, into a 24-bit bitmap. The loader reads at most one picture's worth and
 * passes on the bytes it got, so a missing or short file still gives a full-size bitmap.
 */
#include "readers/mavica411.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ieimage/codecs/codeccommon.h"
#include "platform/stream.h"
#include "readers/colormanager.h"

namespace {
constexpr int kWidth = 64, kHeight = 48, kGroupBytes = 6;
inline int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }
}  // namespace

std::unique_ptr<TBitmap> DecodeMavica411(const uint8_t* data, size_t size) {
  auto bitmap = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
  for (int y = 0; y < kHeight; ++y) std::memset(bitmap->Scanline(y), 255, kWidth * 3);
  size_t pos = 0;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->Scanline(y);
    for (int group = 0; group < kWidth / 4; ++group, pos += kGroupBytes) {
      // Only whole groups count: of 100 bytes, 96 fill the first row and the last 4 are ignored.
      // With size 0 this returns before data is touched, so it may be null.
      if (pos + kGroupBytes > size) return bitmap;  // beyond the data the picture stays white
      const uint8_t* g = data + pos;
      const int cb = g[4] - 128, cr = g[5] - 128;
      // With Cb 128 and Cr 228, red is 140 and green 71; brightness 100 then gives blue 100, green
      // 29, red 240.
      const int red = Nearest(1.402 * cr), green = Nearest(0.34414 * cb + 0.71414 * cr), blue = Nearest(1.772 * cb);
      for (int i = 0; i < 4; ++i) {
        uint8_t* p = row + (4 * group + i) * 3;
        p[0] = ClampToByte(g[i] + blue);
        p[1] = ClampToByte(g[i] - green);
        p[2] = ClampToByte(g[i] + red);
      }
    }
  }
  return bitmap;
}

std::unique_ptr<TBitmap> LoadMavica411(const std::string& fileName, std::string* damage) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return DecodeMavica411(nullptr, 0);
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  std::vector<uint8_t> data(kWidth / 4 * kHeight * kGroupBytes);
  const int64_t got = stream.Read(data.data(), static_cast<int64_t>(data.size()));
  // Counts whole rows at 96 bytes each, so 200 bytes give 2; a negative result counts as none.
  if (damage)
    *damage = got < static_cast<int64_t>(data.size())
                  ? IECodecCutRowsNote(true, std::max<int64_t>(got, 0) / (kWidth / 4 * kGroupBytes), kHeight, true)
                  : "";
  return DecodeMavica411(data.data(), static_cast<size_t>(std::max<int64_t>(got, 0)));
}
