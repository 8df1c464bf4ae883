/*
 * Loads ICC profiles from memory or a stream, reads two texts from their tag table and converts
 * pixel rows between two profiles through LittleCMS. The raw bytes are the master copy: saving and
 * assigning work from them, and the library handle is opened from them. ConvertBitmap feeds its
 * rows to TransformPixels, which builds a transform on the first row and reuses it for the
 * following ones. Releasing a transform is what marks the profile as applied, so the order of the
 * release calls matters.
 */
#include "ieimage/meta/ieicc.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iestreams.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// How the rows of each pixel code look to LittleCMS (8-bit samples are
// widened as v x 257 on input and rounded on output).
constexpr cmsUInt32Number kFormats[9] = {
    TYPE_RGB_8,
    TYPE_BGR_8,
    TYPE_CMYK_8_REV,
    COLORSPACE_SH(PT_CMYK) | EXTRA_SH(2) | CHANNELS_SH(4) | BYTES_SH(1),  // the extra bytes stay as they are
    TYPE_Lab_8,  // a and b signed in the rows, 0 at 128 for LittleCMS
    TYPE_GRAY_8,
    TYPE_RGB_16,
    TYPE_RGB_16_SE,
    CHANNELS_SH(3) | BYTES_SH(1),  // any three-channel colour space
};
// Index of the Lab layout in kFormats, the one whose rows need their a and b signs flipped.
constexpr int kLabCode = 4;

// Signed a and b of Lab rows to the profile encoding and back.
void FlipLabSign(uint8_t* lab, int64_t count) {
  // Toggling the top bit adds 128 modulo 256: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
  // The same step undoes itself, so it serves both directions; L is left alone.
  for (int64_t i = 0; i < count; ++i, lab += 3) lab[1] ^= 0x80, lab[2] ^= 0x80;
}

// The bytes of LittleCMS's sRGB profile, made once.
const std::vector<uint8_t>& SRGBProfileBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b;
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With a null buffer the library only reports the size needed; the second call fills the
    // buffer. On failure the vector stays empty, which LoadSRGB checks for.
    if (p && cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
      b.resize(size);
      if (!cmsSaveProfileToMem(p, b.data(), &size)) b.clear();
    }
    if (p) cmsCloseProfile(p);
    return b;
  }();
  return bytes;
}

// Codes 0, 3, 7 and 8 have no bitmap format here and are reached only by calling TransformPixels
// directly. A result of -1 makes ConvertBitmap refuse the format.
int PixelCode(TIEPixelFormat format) {
  switch (format) {
    case ie8g: return 5;
    case ie24RGB: return 1;
    case ieCMYK: return 2;
    case ieRGB48: return 6;
    case ieCIELab: return 4;
    default: return -1;
  }
}

}  // namespace

TIEICC::~TIEICC() { Clear(); }

void TIEICC::Clear() {
  // Must come before the flag is reset below, because releasing a live transform sets FApplied.
  FreeProfile();
  FRaw.clear();
  FNoticeText.clear();
  FDescription.clear();
  FApplied = false;
}

void TIEICC::LoadFromBuffer(const void* buffer, int64_t length) {
  Clear();
  if (buffer && length > 0) FRaw.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
  OpenProfile();
}

void TIEICC::LoadFromStream(TStream& stream, bool whole) {
  Clear();
  const int64_t length = whole ? stream.Size() - stream.Position() : stream.ReadValue<int32_t>();
  FRaw = IEReadBytesChecked(stream, length);
  OpenProfile();
}

void TIEICC::SaveToStream(TStream& stream, bool raw) const {
  if (!raw) stream.WriteValue<int32_t>(GetRawLength());
  if (!FRaw.empty()) stream.WriteBuffer(FRaw.data(), static_cast<int64_t>(FRaw.size()));
}

void TIEICC::Assign(const TIEICC* source) {
  if (!source || source == this) return;
  LoadFromBuffer(source->FRaw.data(), static_cast<int64_t>(source->FRaw.size()));
  // A copy describes the same pixels: a profile applied to them stays applied.
  FApplied = source->FApplied;
}

void TIEICC::LoadSRGB() {
  Clear();
  FRaw = SRGBProfileBytes();
  if (!FRaw.empty()) FProfile = cmsOpenProfileFromMem(FRaw.data(), static_cast<cmsUInt32Number>(FRaw.size()));
}

void TIEICC::OpenProfile() {
  if (!FRaw.empty() && FRaw.size() <= UINT32_MAX)
    FProfile = cmsOpenProfileFromMem(FRaw.data(), static_cast<cmsUInt32Number>(FRaw.size()));
  // Runs even when the library refused the bytes, so the texts can be filled while IsValid is
  // false.
  ReadTags();
}

// The tag table: a big-endian count at 128, then 12-byte entries (signature,
// offset, size). Texts are taken only from inside their tag.
void TIEICC::ReadTags() {
  FNoticeText.clear();
  FDescription.clear();
  const int64_t length = static_cast<int64_t>(FRaw.size());
  if (length < 132) return;  // no room for the tag count
  const uint8_t* p = FRaw.data();
  // The signed cast turns values from 0x80000000 up into negative ones, which the range check then
  // rejects.
  const int64_t count = static_cast<int32_t>(BigEndian32(p + 128));
  if (count < 0 || count > 1000) return;
  for (int64_t i = 0; i < count; ++i) {
    // The second entry (i = 1) starts at 144, with its offset at 148 and its size at 152.
    const int64_t entry = 132 + 12 * i;
    if (entry + 12 > length) return;
    const int64_t offset = static_cast<int32_t>(BigEndian32(p + entry + 4));
    const int64_t size = static_cast<int32_t>(BigEndian32(p + entry + 8));
    // The sum is taken in 64 bits and cannot overflow. A tag reaching outside the bytes ends the
    // scan, but texts already found are kept.
    if (offset < 0 || size < 0 || offset + size > length) return;
    int64_t textStart = -1;
    std::string* text = nullptr;
    // The skipped bytes are the type signature and four reserved bytes, plus a four-byte text
    // length for "desc". A "cprt" tag at offset 400 with size 40 gives the text from 408 up to the
    // first zero byte, or to 440 at the latest.
    if (std::memcmp(p + entry, "cprt", 4) == 0) text = &FNoticeText, textStart = offset + 8;
    else if (std::memcmp(p + entry, "desc", 4) == 0) text = &FDescription, textStart = offset + 12;
    if (!text || size >= 1000 || textStart >= offset + size) continue;
    const char* first = reinterpret_cast<const char*>(p + textStart);
    const char* end = reinterpret_cast<const char*>(p + offset + size);
    *text = std::string(first, std::find(first, end, '\0'));
  }
}

void TIEICC::FreeTransform() {
  // Without a transform the applied flag keeps its value, so repeated calls are harmless.
  if (!FTransform) return;
  cmsDeleteTransform(FTransform);
  FTransform = nullptr;
  FApplied = true;
}

void TIEICC::FreeProfile() {
  // The transform goes before the profile it was made from. The raw bytes and texts stay; only
  // Clear drops those.
  FreeTransform();
  if (FProfile) cmsCloseProfile(FProfile);
  FProfile = nullptr;
  FInputCode = FOutputCode = -1;
  FParam1 = FParam2 = 0;
}

bool TIEICC::TransformPixels(TIEICC& destination, int32_t inputCode, int32_t outputCode, int32_t param1,
                             int32_t param2, const void* input, void* output, int64_t count) {
  if (inputCode < 0 || inputCode > 8 || outputCode < 0 || outputCode > 8) return false;
  // param1 and param2 only take part in this comparison; they are not passed to the library.
  if (!(FTransform && FInputCode == inputCode && FOutputCode == outputCode && FParam1 == param1 &&
        FParam2 == param2)) {
    FreeTransform();
    if (!FProfile || !destination.FProfile) return false;
    FTransform = cmsCreateTransform(FProfile, kFormats[inputCode], destination.FProfile,
                                    kFormats[outputCode], INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
    FInputCode = inputCode, FOutputCode = outputCode, FParam1 = param1, FParam2 = param2;
  }
  // After a failed creation the codes are stored but the handle is null, so the next call tries
  // again.
  if (!FTransform) return false;
  const int inBytes = IEPixelCodeBytes[inputCode], outBytes = IEPixelCodeBytes[outputCode];
  // One call per row, in pieces the library's 32-bit pixel count can take.
  constexpr int64_t kPiece = int64_t{1} << 24;
  // Kept per thread so that successive rows reuse its memory.
  thread_local std::vector<uint8_t> labRow;
  // A row of 20,000,000 pixels goes out as 16,777,216 and then 3,222,784. A count of zero converts
  // nothing and still returns true.
  for (int64_t done = 0; done < count; done += kPiece) {
    const int64_t n = std::min(kPiece, count - done);
    const uint8_t* from = static_cast<const uint8_t*>(input) + done * inBytes;
    uint8_t* to = static_cast<uint8_t*>(output) + done * outBytes;
    if (inputCode == kLabCode) {  // the caller's row is not changed
      labRow.assign(from, from + n * 3);
      FlipLabSign(labRow.data(), n);
      from = labRow.data();
    }
    cmsDoTransform(FTransform, from, to, static_cast<cmsUInt32Number>(n));
    if (outputCode == kLabCode) FlipLabSign(to, n);
  }
  return true;
}

bool TIEICC::ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat target, TIEICC& destination) {
  const int inputCode = PixelCode(bitmap.GetPixelFormat());
  const int outputCode = PixelCode(target);
  if (inputCode < 0 || outputCode < 0) return false;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  // Rows are written to a separate bitmap, so a failure part way leaves the caller's picture
  // intact.
  TIEBitmap converted;
  if (!converted.Allocate(width, height, target)) return false;
  for (int y = 0; y < height; ++y)
    if (!TransformPixels(destination, inputCode, outputCode, 0, 0, bitmap.GetScanline(y), converted.GetScanline(y),
                         width))
      return false;
  // Releasing the transform here sets FApplied, recording that the colours have been converted.
  FreeTransform();
  bitmap.AssignImage(converted);
  return true;
}
