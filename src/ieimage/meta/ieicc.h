#pragma once
// TIEICC: one ICC colour profile (its bytes as found in a file, its
// description and copyright texts) and a cached LittleCMS transform from it to
// a second profile.
//
// Pixel codes of rows (shared with the colour-row conversion):
//   0 R,G,B bytes            1 B,G,R bytes (ie24RGB)
//   2 C,M,Y,K bytes inverted, 255 = no ink (ieCMYK)
//   3 C,M,Y,K ink bytes in a 6-byte pixel (the last two bytes are not colour)
//   4 L,a,b bytes, a and b signed (ieCIELab)
//   5 gray byte              6 three 16-bit samples R,G,B, least significant byte first
//   7 the same, most significant byte first
//   8 three bytes of a three-channel colour (Y,Cb,Cr)
// LittleCMS widens 8-bit samples to 16 bits (v x 257) and rounds 16-bit
// results to 8 bits.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"
#include "platform/object.h"
#include "platform/stream.h"

class TIEBitmap;

// Bytes of one pixel of each pixel code.
inline constexpr int IEPixelCodeBytes[9] = {3, 3, 4, 6, 3, 1, 6, 6, 3};

class TIEICC : public TObject {
public:
  TIEICC() = default;
  ~TIEICC() override;
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Releases transform and profile, forgets the bytes; applied becomes false.
  void Clear();
  // Keeps a copy of the bytes and opens them as a profile.
  void LoadFromBuffer(const void* buffer, int64_t length);
  // whole: the profile is the rest of the stream; otherwise a signed 32-bit
  // length comes first. Raises EReadError (leaving the profile cleared) when
  // the stream holds fewer bytes than said.
  void LoadFromStream(TStream& stream, bool whole);
  // The 32-bit length (unless raw), then the bytes.
  void SaveToStream(TStream& stream, bool raw) const;
  // The other's bytes, opened anew; the applied flag comes along.
  void Assign(const TIEICC* source);
  // The standard sRGB profile (LittleCMS's built-in one, kept as bytes so
  // that it streams and copies like any other).
  void LoadSRGB();

  bool IsValid() const { return FProfile != nullptr; }
  bool IsTransforming() const { return FTransform != nullptr; }
  // Set when a transform of this profile was released: the image's colours
  // have been converted already.
  bool GetApplied() const { return FApplied; }
  void FreeTransform();
  void FreeProfile();

  // Converts count pixels from inputCode (this profile) to outputCode
  // (destination's profile), perceptual intent. The transform is kept for the
  // next call with the same codes and parameters; other codes release it
  // (setting applied) and make a new one. The input row is never changed.
  // False when no transform can be made (no profile, a layout that does not
  // fit a profile, a code outside 0-8).
  bool TransformPixels(TIEICC& destination, int32_t inputCode, int32_t outputCode, int32_t param1, int32_t param2,
                       const void* input, void* output, int64_t count);
  // Converts the bitmap to target through this profile into destination's,
  // row by row. Formats: ie8g, ie24RGB, ieCMYK, ieRGB48, ieCIELab. False, with
  // the bitmap untouched, for other formats or when no transform can be made.
  bool ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat target, TIEICC& destination);
  // The colour library is linked in: always true.
  static bool LoadColorManagement() { return true; }

  const uint8_t* GetRaw() const { return FRaw.data(); }
  int32_t GetRawLength() const { return static_cast<int32_t>(FRaw.size()); }
  // Texts of the "cprt" and "desc" tags (empty when absent or damaged).
  const std::string& NoticeText() const { return FNoticeText; }
  const std::string& Description() const { return FDescription; }

private:
  void OpenProfile();
  void ReadTags();

  std::vector<uint8_t> FRaw;
  void* FProfile = nullptr;    // cmsHPROFILE
  void* FTransform = nullptr;  // cmsHTRANSFORM
  bool FApplied = false;
  int32_t FInputCode = -1, FOutputCode = -1, FParam1 = 0, FParam2 = 0;
  std::string FNoticeText;
  std::string FDescription;
};
