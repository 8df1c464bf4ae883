/*
 * Converts pixels between inverted-ink CMYK and blue, green, red, a row at a time; the
 * single-colour calls are rows of one. A row asks ProfilePath for the profiles, tries one
 * transform over all its pixels, and falls to the integer formulas when there are no profiles or
 * the transform fails. The profiles hang on one process-wide pointer, filled under a lock by the
 * first caller and read without it later.
 */
#include "ieimage/bitmap/iecmyk.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ieimage/meta/ieicc.h"
#include "platform/stream.h"

bool IECMYKThroughICC = true;

namespace {

constexpr int kCodeBGR = 1, kCodeCMYK = 2;
constexpr const char* kSystemProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The press profile converts to sRGB, the sRGB profile to the press profile.
struct TCMYKProfiles {
  TIEICC cmyk;
  TIEICC srgb;
  bool ready = false;
};

std::mutex gProfilesLock;
std::atomic<TCMYKProfiles*> gProfiles{nullptr};

std::vector<uint8_t> ReadPressProfile() {
  try {
    return ReadFileBytes(kSystemProfile);
  } catch (const Exception&) {
    return {};
  }
}

// An object comes back even on failure, with ready false, so the stored outcome spares later calls
// another load.
TCMYKProfiles* LoadProfiles() {
  auto* p = new TCMYKProfiles;
  const std::vector<uint8_t> bytes = ReadPressProfile();
  p->cmyk.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!p->cmyk.IsValid()) return p;
  p->srgb.LoadSRGB();
  // Both transforms are made here, so later calls from any thread only use them.
  const TCMYK white{255, 255, 255, 255};
  TRGB rgb;
  TCMYK cmyk;
  // One pixel is tried each way, the second transform taking the first one's result; a failure of
  // either leaves ready false.
  p->ready = p->cmyk.TransformPixels(p->srgb, kCodeCMYK, kCodeBGR, 0, 0, &white, &rgb, 1) &&
             p->srgb.TransformPixels(p->cmyk, kCodeBGR, kCodeCMYK, 0, 0, &rgb, &cmyk, 1);
  return p;
}

// The profiles when the profile path is to be taken, else nullptr.
TCMYKProfiles* ProfilePath() {
  if (!IECMYKThroughICC || !IEInitCMYKProfiles()) return nullptr;
  return gProfiles.load(std::memory_order_acquire);
}

}  // namespace

bool IEInitCMYKProfiles() {
  TCMYKProfiles* p = gProfiles.load(std::memory_order_acquire);
  if (!p) {
    std::lock_guard lock(gProfilesLock);
    // Another thread may have stored the profiles while this one waited for the lock.
    p = gProfiles.load(std::memory_order_relaxed);
    if (!p) {
      p = LoadProfiles();
      gProfiles.store(p, std::memory_order_release);
    }
  }
  return p->ready;
}

// No conversion may be running, since conversions use the profiles without holding the lock.
void IEFreeCMYKProfiles() {
  std::lock_guard lock(gProfilesLock);
  delete gProfiles.exchange(nullptr, std::memory_order_acq_rel);
}

TRGB IECMYKToRGBPlain(TCMYK v) {
  return TRGB{static_cast<uint8_t>(v.y * v.k / 255), static_cast<uint8_t>(v.m * v.k / 255),
              static_cast<uint8_t>(v.c * v.k / 255)};
}

// Red 100, green 50, blue 0 give k 100, c 255, m 127, y 0; the floor of 1 keeps black from
// dividing by 0.
TCMYK IERGBToCMYKPlain(TRGB rgb) {
  const int k = std::max({static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b), 1});
  return TCMYK{static_cast<uint8_t>(rgb.r * 255 / k), static_cast<uint8_t>(rgb.g * 255 / k),
               static_cast<uint8_t>(rgb.b * 255 / k), static_cast<uint8_t>(k)};
}

void IECMYKToRGBRow(const TCMYK* cmyk, TRGB* rgb, int64_t count) {
  if (TCMYKProfiles* p = ProfilePath())
    if (p->cmyk.TransformPixels(p->srgb, kCodeCMYK, kCodeBGR, 0, 0, cmyk, rgb, count)) return;
  for (int64_t i = 0; i < count; ++i) rgb[i] = IECMYKToRGBPlain(cmyk[i]);
}

void IERGBToCMYKRow(const TRGB* rgb, TCMYK* cmyk, int64_t count) {
  if (TCMYKProfiles* p = ProfilePath())
    if (p->srgb.TransformPixels(p->cmyk, kCodeBGR, kCodeCMYK, 0, 0, rgb, cmyk, count)) return;
  for (int64_t i = 0; i < count; ++i) cmyk[i] = IERGBToCMYKPlain(rgb[i]);
}

TRGB IECMYKToRGB(TCMYK cmyk) {
  TRGB rgb;
  IECMYKToRGBRow(&cmyk, &rgb, 1);
  return rgb;
}

TCMYK IERGBToCMYK(TRGB rgb) {
  TCMYK cmyk;
  IERGBToCMYKRow(&rgb, &cmyk, 1);
  return cmyk;
}
