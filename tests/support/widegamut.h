#pragma once
// Pictures with an embedded wide-gamut colour profile, and ImageMagick's
// conversion of them to sRGB as the oracle of colour management.
//
//   TWideGamut wide(dir.File(""));   // wide.icc, srgb.icc, source.ppm
//   wide.Tag("source.ppm", "wide.jpg");  // ImageMagick embeds the profile
//   TPnm expected = wide.ToSRGB("wide.jpg");
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "pnmread.h"
#include "toolrun.h"

// The bytes of a LittleCMS profile, which is closed.
inline std::vector<uint8_t> LCMSProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Primaries of ProPhoto RGB with a gamma of 1.8: most saturated colours lie
// outside sRGB, and every colour but white and black moves on conversion.
inline std::vector<uint8_t> WideGamutProfileBytes() {
  const cmsCIExyY white = {0.3457, 0.3585, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Wide test RGB");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  return LCMSProfileBytes(profile);
}

class TWideGamut {
public:
  static constexpr int kWidth = 48, kHeight = 32;

  // Writes wide.icc, srgb.icc and source.ppm (smooth ramps of every hue, and
  // a gray ramp along the bottom) into folder (ending in "/").
  explicit TWideGamut(const std::string& folder) : FFolder(folder) {
    Write("wide.icc", WideGamutProfileBytes());
    Write("srgb.icc", LCMSProfileBytes(cmsCreate_sRGBProfile()));
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const TRGB c = SourceColour(x, y);
        ppm += {char(c.r), char(c.g), char(c.b)};
      }
    std::ofstream(folder + "source.ppm", std::ios::binary) << ppm;
  }

  static TRGB SourceColour(int x, int y) {
    TRGB c;
    if (y >= kHeight - 4) {
      c.r = c.g = c.b = uint8_t(x * 5);
    } else {
      c.r = uint8_t(255 - x * 5), c.g = uint8_t(y * 8), c.b = uint8_t(x * 5 / 2 + y * 4);
    }
    return c;
  }

  std::string File(const std::string& name) const { return FFolder + name; }

  // ImageMagick assigns the wide profile to input and writes output (a JPEG
  // at full quality without chroma subsampling, a PSD, ...).
  bool Tag(const std::string& input, const std::string& output) const {
    return Succeeds("convert '" + File(input) + "' -quality 100 -sampling-factor 1x1 -profile '" + File("wide.icc") +
                    "' '" + File(output) + "'");
  }

  // ImageMagick's view of the first image of a file in sRGB: through its
  // embedded profile (none: the pixels as they are).
  TPnm ToSRGB(const std::string& name) const { return Convert("'" + Path(name) + "[0]' -profile '" + File("srgb.icc") + "'"); }
  // ImageMagick's pixels of a file, its profile ignored.
  TPnm Plain(const std::string& name) const { return Convert("'" + Path(name) + "[0]' +profile '*'"); }

  // The largest difference of a channel between a bitmap and a P6 picture
  // (256 when their sizes differ).
  static int MaxDifference(TIEBitmap& bitmap, const TPnm& pnm) {
    if (pnm.Kind != 6 || pnm.MaxVal != 255 || bitmap.GetWidth() != pnm.Width || bitmap.GetHeight() != pnm.Height ||
        pnm.Data.size() < size_t(pnm.Width) * pnm.Height * 3)
      return 256;
    int worst = 0;
    for (int y = 0; y < pnm.Height; ++y)
      for (int x = 0; x < pnm.Width; ++x) {
        const TRGB c = bitmap.GetPixelAsRGB(x, y);
        const uint8_t* p = &pnm.Data[(size_t(y) * pnm.Width + x) * 3];
        worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
      }
    return worst;
  }

private:
  std::string Path(const std::string& name) const { return name.find('/') == std::string::npos ? File(name) : name; }
  TPnm Convert(const std::string& arguments) const {
    TPnm pnm;
    ReadPnm(RunOutput("convert " + arguments + " -depth 8 ppm:-"), pnm);
    return pnm;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(FFolder + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string FFolder;
};
