#pragma once
// What the DICOM parser (dicom.cpp) hands to the frame decoders
// (dicom_frames.cpp). Internal to the DICOM reader.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"

enum class TDICOMSyntax {
  None,           // no transfer syntax: a bare data set, VR told from the data
  ImplicitLE,     // 1.2.840.10008.1.2
  ExplicitLE,     // 1.2.840.10008.1.2.1
  ExplicitBE,     // 1.2.840.10008.1.2.2
  RLE,            // 1.2.840.10008.1.2.5
  JPEG,           // 1.2.840.10008.1.2.4.50, .51
  LosslessJPEG,   // 1.2.840.10008.1.2.4.57, .70
  J2000,          // 1.2.840.10008.1.2.4.90, .91
  Deflated,       // 1.2.840.10008.1.2.1.99: explicit VR little endian, raw deflate after the meta group
  Other,          // any other (JPEG-LS, MPEG...): explicit VR, pixels not decoded
};

// A palette lookup table with its descriptor.
struct TDICOMLut {
  std::vector<uint16_t> Entries;  // at most 65536
  int32_t FirstMapped = 0;
  int32_t Bits = 16;              // 8: entries hold 8-bit values
};

struct TDICOMContext {
  TDICOMContext(TIOParamsVals& params, TIEBitmap* bitmap, const TIEProgressRecord& progress)
      : Params(params), Bitmap(bitmap), Progress(progress) {}

  TIOParamsVals& Params;
  TIEBitmap* Bitmap;                // nullptr when only counting
  TIEProgressRecord Progress;       // the caller's callback, sender and abort flag
  bool LittleEndian = true;
  std::string TransferSyntax;       // its UID, without the padding
  TDICOMSyntax Syntax = TDICOMSyntax::None;
  bool DataSetSeen = false;         // an element after the meta group was read
  bool ImplicitDataSet = false;     // its VRs are implicit whatever the syntax says
  int32_t SamplesPerPixel = 1;
  std::string Photometric;
  int32_t PlanarConfiguration = 0;
  int32_t Frames = 1;
  std::string FramesText;           // NumberOfFrames as written when it is no count ("2.5"): 1 frame
  int32_t PixelRepresentation = 0;
  int32_t Columns = 0, Rows = 0;
  int32_t BitsAllocated = 0, BitsStored = 0;
  TDICOMLut Lut[3];                 // red, green, blue
  double WindowCentre = -1, WindowWidth = -1;
  double RescaleIntercept = 0, RescaleSlope = 1;

  bool IsPalette() const;
  bool IsMonochrome1() const;
};

// Bytes of the stream from its position on, at least up to want of them: a
// deflated data set is inflated only as far as that.
int64_t DICOMBytesLeft(TStream& s, int64_t want);

// Decodes frame IMAGEINDEX of the pixel data whose value starts at the
// stream's position (valueLength 0xFFFFFFFF: encapsulated) into ctx.Bitmap.
void DICOMDecodePixels(TDICOMContext& ctx, TStream& stream, uint32_t valueLength);
