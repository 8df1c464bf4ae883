#pragma once
// TIEFtImage: the centred two-dimensional Fourier transform of an image in
// single-precision planes (per colour channel or one gray plane), its
// log-magnitude spectrum picture, masked clearing of frequencies and the
// inverse transform.
#include <cstdint>
#include <vector>

#include "platform/object.h"

class TIEBitmap;
class TIEMask;

class TIEFtImage : public TObject {
public:
  static constexpr int ieColor = 1, ieGray = 2;

  TIEFtImage() = default;
  void Assign(const TIEFtImage& source);

  // Forward transform of bitmap (any format, read as ie24RGB) padded into an
  // N x N square, N the smallest power of two >= the longer side. False, with
  // no planes, for an empty bitmap or when the planes would not fit in the
  // memory available now.
  bool BuildFT(TIEBitmap& bitmap, int imageType);
  // bitmap becomes N x N ie24RGB: ln(sqrt(|F|)) stretched to 0..255 per plane.
  void GetFTImage(TIEBitmap& bitmap) const;
  // bitmap becomes the source size, ie24RGB: |inverse| stretched to 0..255.
  void GetImage(TIEBitmap& bitmap);
  // Every frequency under a set pixel of mask (spectrum coordinates) becomes re + i im.
  void ClearMasked(TIEMask& mask, float re, float im);

  // The longer side becomes max(longer div 3, 128), the other in proportion.
  static void GetDisplaySize(int& w, int& h);
  static int GetPaddedSize(int w, int h);

  int GetSize() const { return FSize; }
  int GetOffsetX() const { return FOffsetX; }
  int GetOffsetY() const { return FOffsetY; }
  int GetImageType() const { return FImageType; }
  // Plane p (0 red, 1 green, 2 blue for colour; 0 for gray): row y holds N
  // real parts, then N imaginary parts.
  const std::vector<float>& GetPlane(int p) const { return FPlanes[p]; }

  TIEProgressEvent OnProgress;

private:
  // In-place 2-D transform of a plane, direction -1 forward, +1 inverse.
  void Transform2D(std::vector<float>& plane, int direction, int passes, int passIndex);
  void Transform1D(float* re, float* im, int direction) const;
  void BuildTables(int n);
  int PlaneCount() const { return FImageType == ieColor ? 3 : (FImageType == ieGray ? 1 : 0); }

  int FSize = 0, FBits = 0;
  std::vector<double> FCos, FSin;
  std::vector<int32_t> FReverse;
  int FOffsetX = 0, FOffsetY = 0, FSourceWidth = 0, FSourceHeight = 0;
  int FImageType = 0;
  std::vector<float> FPlanes[3];
};
