/*
 * Converts one row of pixels at a time from one layout code to another, with code 1 (blue, green,
 * red bytes) as the hub: each fixed formula either ends or starts there. A row first tries the ICC
 * route, which needs colour management on, a usable source profile and a valid output profile. If
 * that route is closed or its transform declines, the fixed formulas run, and a pair they don't
 * know leaves zeros. Callers go through a replaceable function pointer that starts out at the
 * converter here.
 */
#include "ieimage/io/iecolorrow.h"

#include <cstring>
#include <vector>

#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ioparams.h"

TIEConvertColorRowHook IEConvertColorRowHook = IEConvertColorRow;
std::atomic<bool> IEColorManagementOn{false};

namespace {

// The profile whose colours the row is in, when there is one to apply.
TIEICC* ProfileToApply(TIOParamsVals* params) {
  // A null record is accepted and simply means the fixed formulas.
  if (!params || !IEColorManagementOn) return nullptr;
  TIEICC* input = params->ICC_INPUT.get();
  // With no default the input profile is chosen even when it is null or invalid; the next line
  // then turns it down. With a default present, an invalid input gives way to it.
  TIEICC* chosen = !params->ICC_DEFAULT || (input && input->IsValid()) ? input : params->ICC_DEFAULT.get();
  // A profile already marked as applied is skipped, as the colours would otherwise be transformed
  // twice.
  if (!chosen || !chosen->IsValid() || chosen->GetApplied()) return nullptr;
  return params->GetOutputICCProfile()->IsValid() ? chosen : nullptr;
}

// Plain path; false for a pair without a formula.
bool ConvertPlain(const uint8_t* s, int32_t sourceCode, uint8_t* d, int32_t destinationCode, int64_t count) {
  TRGB* bgr = reinterpret_cast<TRGB*>(d);
  if (destinationCode == 1) {
    switch (sourceCode) {
      case 0:
        IECopySwapRB(d, s, count);
        return true;
      case 1: std::memmove(d, s, static_cast<size_t>(count) * 3); return true;
      case 2: IECMYKToRGBRow(reinterpret_cast<const TCMYK*>(s), bgr, count); return true;
      case 3: {  // ink bytes in 6-byte pixels: inverted into a row of container CMYK first
        // Kept per thread, so rows converted at the same time don't share the buffer and its
        // memory is reused from row to row. Only the first four of each six source bytes are read.
        thread_local std::vector<TCMYK> inverted;
        inverted.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i, s += 6)
          inverted[i] = TCMYK{uint8_t(255 - s[0]), uint8_t(255 - s[1]), uint8_t(255 - s[2]), uint8_t(255 - s[3])};
        IECMYKToRGBRow(inverted.data(), bgr, count);
        return true;
      }
      case 4:
        for (int64_t i = 0; i < count; ++i, s += 3)
          bgr[i] = IECIELabToRGB(TCIELab{s[0], static_cast<int8_t>(s[1]), static_cast<int8_t>(s[2])});
        return true;
      case 5:
        for (int64_t i = 0; i < count; ++i) bgr[i] = TRGB{s[i], s[i], s[i]};
        return true;
      case 6:  // the high byte of each little-endian sample
        // The initialiser runs blue, green, red, so the last sample comes first. A red sample
        // 0x1234 is stored as 34 12, and s[1] yields 0x12.
        for (int64_t i = 0; i < count; ++i, s += 6) bgr[i] = TRGB{s[5], s[3], s[1]};
        return true;
      case 7:  // the first byte of each big-endian sample
        for (int64_t i = 0; i < count; ++i, s += 6) bgr[i] = TRGB{s[4], s[2], s[0]};
        return true;
      case 8:
        for (int64_t i = 0; i < count; ++i, s += 3) bgr[i] = IEYCbCrToRGB(s[0], s[1], s[2]);
        return true;
      default: return false;
    }
  }
  // From here on the source must be code 1; a conversion between two other layouts isn't chained
  // through it.
  if (sourceCode != 1) return false;
  const TRGB* rgb = reinterpret_cast<const TRGB*>(s);
  switch (destinationCode) {
    case 2: IERGBToCMYKRow(rgb, reinterpret_cast<TCMYK*>(d), count); return true;
    case 4:
      for (int64_t i = 0; i < count; ++i, d += 3) {
        const TCIELab lab = IERGBToCIELab(rgb[i]);
        // The signed a and b are stored as raw bytes, -1 as 255; the reverse case casts them back
        // to signed.
        d[0] = lab.l, d[1] = static_cast<uint8_t>(lab.a), d[2] = static_cast<uint8_t>(lab.b);
      }
      return true;
    case 5:
      // The weighted sum is divided as an integer, so the grey value is cut, not rounded.
      for (int64_t i = 0; i < count; ++i)
        d[i] = static_cast<uint8_t>(
            (rgb[i].r * IEGrayWeightRed + rgb[i].g * IEGrayWeightGreen + rgb[i].b * IEGrayWeightBlue) / 100);
      return true;
    default: return false;
  }
}

}  // namespace

void IEConvertColorRow(const void* source, int32_t sourceCode, void* destination, int32_t destinationCode,
                       int64_t count, TIOParamsVals* params) {
  // The destination code is checked here because it later indexes the pixel size table; an unknown
  // source code just falls to the default cases.
  if (count <= 0 || destinationCode < 0 || destinationCode > 8) return;
  if (TIEICC* profile = ProfileToApply(params))
    if (profile->TransformPixels(*params->GetOutputICCProfile(), sourceCode, destinationCode, 0, 0, source,
                                 destination, count))
      return;
  // An unknown pair is reported before anything is written, so the fill covers a row that is still
  // untouched.
  if (!ConvertPlain(static_cast<const uint8_t*>(source), sourceCode, static_cast<uint8_t*>(destination),
                    destinationCode, count))
    std::memset(destination, 0, static_cast<size_t>(count * IEPixelCodeBytes[destinationCode]));
}
