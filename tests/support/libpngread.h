#pragma once
// A PNG file's pixels as libpng alone decodes them, the reference the PNG
// readers are held to: every row, then png_read_end (whose failures count
// too), as 16-bit red, green, blue, alpha (8-bit and smaller samples and
// palette entries widened as libpng widens them, v x 257; opaque without
// alpha or tRNS). Empty when libpng fails.
//
//   EXPECT_EQ(OursRGBA16(file), LibpngRGBA16(file));
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace libpngread {

struct TSource {
  const std::vector<uint8_t>* File;
  size_t At = 0;
};

inline void ReadSource(png_structp png, png_bytep out, size_t length) {
  auto* s = static_cast<TSource*>(png_get_io_ptr(png));
  if (length > s->File->size() - s->At) png_error(png, "short");
  std::memcpy(out, s->File->data() + s->At, length);
  s->At += length;
}

[[noreturn]] inline void Jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void Quiet(png_structp, png_const_charp) {}

// Owns what the decode made, so that a jump out of libpng leaks nothing.
struct TDecode {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> Rows;
  ~TDecode() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

}  // namespace libpngread

inline std::vector<uint16_t> LibpngRGBA16(const std::vector<uint8_t>& file) {
  using namespace libpngread;
  auto d = std::make_unique<TDecode>();
  TSource source{&file};
  d->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Jump, Quiet);
  d->Info = png_create_info_struct(d->Png);
  png_set_read_fn(d->Png, &source, ReadSource);
  if (setjmp(png_jmpbuf(d->Png))) return {};
  png_read_info(d->Png, d->Info);
  png_set_expand(d->Png);
  png_set_expand_16(d->Png);
  png_set_gray_to_rgb(d->Png);
  png_set_filler(d->Png, 0xFFFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(d->Png);
  png_read_update_info(d->Png, d->Info);
  const size_t rowBytes = png_get_rowbytes(d->Png, d->Info);
  const png_uint_32 height = png_get_image_height(d->Png, d->Info);
  d->Rows.resize(rowBytes * height);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(d->Png, d->Rows.data() + y * rowBytes, nullptr);
  png_read_end(d->Png, nullptr);
  std::vector<uint16_t> samples(d->Rows.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(d->Rows[2 * i] << 8 | d->Rows[2 * i + 1]);
  return samples;
}
