// PNG output holds a few pieces of the rows beside the picture: `mvn`
// writing a photograph-like picture of 8000 x 8000 (RGB, and with graded
// opacity) and a metafile drawn at that size as PNG peaks, over all its
// processes, within a fifth of the 24-bit bitmap above the same picture
// written as PPM in the same run of the test; libpng reads the PNG file with
// the picture's pixels and opacities.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metafilegen.h"
#include "peakmemory.h"
#include "tempdir.h"

namespace pngoutput_memory_test {

namespace {

namespace fs = std::filesystem;

// A photograph-like pixel: gradients under a grain of a dozen levels, and a
// graded opacity.
struct TPixel {
  uint8_t R, G, B, A;
};
TPixel PixelAt(int x, int y, int side) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
  const int64_t s = side;
  return {static_cast<uint8_t>(x * 200LL / s + h % 13), static_cast<uint8_t>(y * 200LL / s + (h >> 8) % 13),
          static_cast<uint8_t>(60 + (x + y) * 100LL / (2 * s) + (h >> 16) % 13),
          static_cast<uint8_t>((x / 7 + y / 5) & 255)};
}

// The picture as a PPM file, or with its opacity as a 32-bit TGA file (rows from the bottom).
void WritePicture(const std::string& path, int side, bool alpha) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint8_t> row(static_cast<size_t>(side) * (alpha ? 4 : 3));
  if (alpha) {
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(side & 255), uint8_t(side >> 8),
                                uint8_t(side & 255), uint8_t(side >> 8), 32, 8};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
  } else {
    out << "P6\n" << side << " " << side << "\n255\n";
  }
  for (int i = 0; i < side; ++i) {
    const int y = alpha ? side - 1 - i : i;
    uint8_t* o = row.data();
    for (int x = 0; x < side; ++x) {
      const TPixel p = PixelAt(x, y, side);
      if (alpha) *o++ = p.B, *o++ = p.G, *o++ = p.R, *o++ = p.A;
      else *o++ = p.R, *o++ = p.G, *o++ = p.B;
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
}

// A placeable WMF of side x side pixels, a red rectangle over its middle on
// a transparent ground.
void WriteMetafile(const std::string& path, int side) {
  const int q = side / 4;
  const std::vector<uint8_t> wmf = MakeWMFOf({{0x020B, {0, 0}},                  // SetWindowOrg
                                              {0x020C, {side, side}},            // SetWindowExt
                                              {0x02FC, {0, 0x00FF, 0x0000, 0}},  // CreateBrushIndirect: solid red
                                              {0x012D, {0}},                     // SelectObject
                                              {0x02FA, {5, 0, 0, 0, 0}},         // CreatePenIndirect: PS_NULL
                                              {0x012D, {1}},
                                              {0x041B, {3 * q, 3 * q, q, q}}},   // Rectangle: bottom, right, top, left
                                             {0, 0, side, side}, 96);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), std::streamsize(wmf.size()));
}

// The rows of a PPM file, one at a time (false when it is none of width x height).
class TPpmRows {
public:
  TPpmRows(const std::string& path, int width, int height) : FIn(path, std::ios::binary), FRow(size_t(width) * 3) {
    std::string magic;
    int w = 0, h = 0, max = 0;
    FIn >> magic >> w >> h >> max;
    FIn.get();
    FGood = FIn && magic == "P6" && w == width && h == height && max == 255;
  }
  const uint8_t* Next() {
    if (FGood && FIn.read(reinterpret_cast<char*>(FRow.data()), std::streamsize(FRow.size()))) return FRow.data();
    return FGood = false, nullptr;
  }
  bool Good() const { return FGood; }

private:
  std::ifstream FIn;
  std::vector<uint8_t> FRow;
  bool FGood = false;
};

// Hands every row of a PNG file to take as 8-bit red, green, blue, alpha
// (opaque without alpha), as libpng decodes it, png_read_end included; false
// when libpng fails or the picture is not width x height.
bool ReadPngRows(const std::string& path, int width, int height,
                 const std::function<void(int, const uint8_t*)>& take) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  bool read = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.get());
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_image_width(png, info) == png_uint_32(width) && png_get_image_height(png, info) == png_uint_32(height) &&
        png_get_rowbytes(png, info) == row.size() && passes == 1) {
      for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        take(y, row.data());
      }
      png_read_end(png, nullptr);
      read = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return read;
}

}  // namespace

// The sanitizers' quarantine keeps freed memory: their build checks the files alone, at a smaller size.
TEST(PNGOutputMemory, WithinAFifthOfTheBitmapAboveThePPMOutput) {
  const bool peaks = !SanitizedBuild();
  const int side = peaks ? 8000 : 1200;
  const std::string mvn = std::string(MORVANE_BIN_DIR) + "/mvn";
  enum TKind { kRGB, kRGBA, kMetafile };
  const struct {
    const char* Name;
    TKind Kind;
    const char* Input;
  } cases[] = {{"RGB", kRGB, "photo.ppm"}, {"RGBA", kRGBA, "photo.tga"}, {"metafile", kMetafile, "drawing.wmf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string input = dir.File(c.Input), ppm = dir.File("out.ppm"), png = dir.File("out.png");
    if (c.Kind == kMetafile) WriteMetafile(input, side);
    else WritePicture(input, side, c.Kind == kRGBA);
    const TTreePeak asPpm = MeasureProcessTree(mvn, {input, "--output=" + ppm});
    const TTreePeak asPng = MeasureProcessTree(mvn, {input, "--output=" + png});
    ASSERT_TRUE(asPpm.Ran && asPng.Ran);
    ASSERT_EQ(asPpm.ExitCode, 0);
    ASSERT_EQ(asPng.ExitCode, 0);
    const int64_t bitmap = int64_t{side} * side * 3;
    if (peaks) {
      EXPECT_LE(asPng.SumOfPeaks - asPpm.SumOfPeaks, bitmap / 5)
          << "PNG " << asPng.SumOfPeaks / 1048576 << " MB, PPM " << asPpm.SumOfPeaks / 1048576 << " MB, bitmap "
          << bitmap / 1048576 << " MB";
    }
    // The PNG file's pixels: those of the picture, or where opaque those of the PPM file.
    TPpmRows ppmRows(ppm, side, side);
    ASSERT_TRUE(ppmRows.Good());
    int64_t wrong = 0, opaque = 0, clear = 0;
    const bool read = ReadPngRows(png, side, side, [&](int y, const uint8_t* row) {
      const uint8_t* flat = ppmRows.Next();
      if (!flat) return void(++wrong);
      for (int x = 0; x < side; ++x, row += 4, flat += 3) {
        if (c.Kind == kMetafile) {
          opaque += row[3] == 255, clear += row[3] == 0;
          wrong += row[3] == 255 && (row[0] != flat[0] || row[1] != flat[1] || row[2] != flat[2]);
          continue;
        }
        const TPixel p = PixelAt(x, y, side);
        wrong += row[0] != p.R || row[1] != p.G || row[2] != p.B || row[3] != (c.Kind == kRGBA ? p.A : 255);
      }
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(wrong, 0);
    if (c.Kind == kMetafile) {
      // The rectangle is a quarter of the picture, opaque, on a transparent ground.
      EXPECT_EQ(opaque, int64_t{side / 2} * (side / 2));
      EXPECT_EQ(opaque + clear, int64_t{side} * side);
    }
  }
}

}  // namespace pngoutput_memory_test
