#pragma once
// Shared by the tests of the PDF and PostScript writers: test pictures, the
// writers' output as text, and renders by poppler and Ghostscript.
#include <algorithm>
#include <string>

#include "codecs_gifbmp_fixture.h"
#include "ieimage/io/ioparams.h"

namespace pdfps_fixture {

using namespace gifbmp_fixture;

// A colour picture with distinct neighbours (runs and noise both).
inline void ColourPicture(TIEBitmap& b, int w, int h) {
  FillRGB(b, w, h, [w](int x, int y) {
    return x < w / 2 ? TRGB{static_cast<uint8_t>(y * 7), 40, 200}
                     : TRGB{static_cast<uint8_t>(x * 13 + y), static_cast<uint8_t>(x * y), static_cast<uint8_t>(x ^ y)};
  });
}
// A smooth colour picture (for JPEG).
inline void SmoothPicture(TIEBitmap& b, int w, int h) {
  FillRGB(b, w, h, [w, h](int x, int y) {
    return TRGB{static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h), 128};
  });
}
inline void BilevelPicture(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie1g(x, y, ((x / 3) + (y / 2)) % 3 != 0 || x == y);
}

inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The ppm files of a folder, by name.
inline std::vector<TRaster> ReadRenders(const std::string& folder, int shrink) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<TRaster> pages;
  for (const std::string& name : names) {
    const TRaster big = ParsePNM(ReadBytes(name));
    TRaster r;
    r.Width = big.Width / shrink;
    r.Height = big.Height / shrink;
    for (int y = 0; y < r.Height; ++y)
      for (int x = 0; x < r.Width; ++x) {
        const size_t i = (size_t(y * shrink + shrink / 2) * size_t(big.Width) + size_t(x * shrink + shrink / 2)) * 3;
        r.RGB.insert(r.RGB.end(), big.RGB.begin() + long(i), big.RGB.begin() + long(i) + 3);
      }
    pages.push_back(std::move(r));
  }
  return pages;
}

// pdftoppm's renders of every page at one pixel per point. Poppler blends
// neighbouring samples when it draws an image at its own size, so the pages
// are drawn at four times that and the centre of each 4 x 4 block is taken.
inline std::vector<TRaster> RenderPDF(const std::string& pdf, const TempDir& dir) {
  const std::string folder = dir.File("pdfrender");
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (!Succeeds("pdftoppm -r 288 '" + pdf + "' '" + folder + "/page'")) return {};
  return ReadRenders(folder, 4);
}

// Ghostscript's renders of every page of a PostScript file on paper of w x h
// points at 72 dpi.
inline std::vector<TRaster> RenderPS(const std::string& ps, int w, int h, const TempDir& dir) {
  const std::string folder = dir.File("psrender");
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (!Succeeds("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
                std::to_string(w) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(h) + " -sOutputFile='" + folder +
                "/page%03d.ppm' '" + ps + "'"))
    return {};
  return ReadRenders(folder, 1);
}

// Most absolute difference of a render's samples from the bitmap's.
inline int MaxDiff(const TRaster& r, TIEBitmap& b) {
  const Bytes expected = BitmapRGB(b);
  if (r.RGB.size() != expected.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < expected.size(); ++i) most = std::max(most, std::abs(int(r.RGB[i]) - int(expected[i])));
  return most;
}
inline double MeanDiff(const TRaster& r, TIEBitmap& b) {
  const Bytes expected = BitmapRGB(b);
  if (r.RGB.size() != expected.size() || expected.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(int(r.RGB[i]) - int(expected[i]));
  return sum / double(expected.size());
}

}  // namespace pdfps_fixture
