#pragma once
// Shared by the tests of the Targa, PCX/DCX, icon and raw pixel codecs: test
// pictures, and the pixels that Debian's tools (PIL, ImageMagick) read from a file.
#include "codecs_gifbmp_fixture.h"

namespace tgapcx_fixture {

using namespace gifbmp_fixture;

// A w x h ie24RGB picture of at most colours distinct colours.
inline TIEBitmap& Pattern(TIEBitmap& b, int w, int h, int colours) {
  FillRGB(b, w, h, [&](int x, int y) {
    const int i = (x * 5 + y * 3) % colours;
    return TRGB{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(200 - i), static_cast<uint8_t>(i * 13)};
  });
  return b;
}

// A picture whose alpha channel runs through 0 to 255 and holds 0 and 255.
inline TIEBitmap& WithAlpha(TIEBitmap& b) {
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      a->SetPixel_ie8(x, y, static_cast<uint8_t>(x == 0 ? 0 : y == 0 ? 255 : (x * 37 + y * 11) % 256));
  return b;
}

// The picture as a binary PPM file, for the tools.
inline void WritePPM(TIEBitmap& b, const std::string& path) {
  const std::string head = "P6\n" + std::to_string(b.GetWidth()) + " " + std::to_string(b.GetHeight()) + "\n255\n";
  Bytes bytes(head.begin(), head.end());
  const Bytes rgb = BitmapRGB(b);
  bytes.insert(bytes.end(), rgb.begin(), rgb.end());
  WriteBytes(path, bytes);
}

// RGBA bytes of a picture as PIL reads it (frame: the image index).
inline Bytes PILRGBA(const std::string& path, int frame = 0) {
  const std::string out = path + ".pil";
  std::remove(out.c_str());
  Succeeds(PythonWithPIL() +
           " -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.seek(int(sys.argv[3]))\n"
           "open(sys.argv[2], \"wb\").write(im.convert(\"RGBA\").tobytes())' '" +
           path + "' '" + out + "' " + std::to_string(frame));
  return ReadBytes(out);
}

// RGBA bytes of a picture as ImageMagick reads it ("file[n]" for a frame).
inline Bytes MagickRGBA(const std::string& path) {
  const std::string out = path + ".rgba";
  std::remove(out.c_str());
  // Rows as shown: ImageMagick keeps a bottom-up file's rows in file order.
  EXPECT_TRUE(Succeeds("convert '" + path + "' -auto-orient -depth 8 'rgba:" + out + "'"))
      << "ImageMagick read nothing of " << path;
  return ReadBytes(out);
}

// RGB bytes of RGBA bytes.
inline Bytes RGBOf(const Bytes& rgba) {
  Bytes out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}

inline uint32_t IEGetLE16Bytes(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
inline uint32_t IEGetLE32Bytes(const Bytes& b, size_t at) {
  return IEGetLE16Bytes(b, at) | IEGetLE16Bytes(b, at + 2) << 16;
}

inline bool HaveOracles() {
  return !PythonWithPIL().empty() && HaveTool("convert");
}

}  // namespace tgapcx_fixture
