#pragma once
// LibRaw's part of the camera RAW reader: identifying a camera file and
// developing it (black level, white balance, linear demosaicing, camera to
// sRGB) into linear 16-bit RGB. LibRaw crashes on some damaged files, which
// we cannot mend, so the program calls it only through the decoder host, in
// the ...InChild forms of rawjob.h; TCameraRawDecoder itself runs in the
// host's worker (and in the benchmark).
//
//   TCameraRawDecoder decoder(size, readAt);  TCameraRawIdentity identity;
//   if (decoder.Identify(identity) && decoder.Develop(options, progress)) ... decoder.Pixels() ...
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LibRaw;

// What identifying a camera file tells.
struct TCameraRawIdentity {
  std::string Make, Model, Model2;
  int32_t Width = 0, Height = 0;  // the visible size, in sensor pixels
  double PixelAspect = 1;         // a pixel's width over its height
  bool Mosaic = false;            // the sensor has a colour filter mosaic
  bool FujiRotated = false;       // the Fuji SuperCCD diagonal layout
};

// How a camera file is developed.
struct TCameraRawOptions {
  bool HalfSize = false;      // one pixel per 2 x 2 block of the mosaic, not interpolated
  bool FourColorRGB = false;  // the two greens kept apart while interpolating
  bool AutoWB = false;        // white balance from the picture
  bool CameraWB = false;      // the camera's white balance, when the file has it
};

// Reads up to count bytes at position (from the file's start); fewer at its end.
using TCameraRawReadAt = std::function<int32_t(int64_t position, void* buffer, int32_t count)>;

// LibRaw over a file of size bytes that readAt reads.
class TCameraRawDecoder {
public:
  TCameraRawDecoder(int64_t size, TCameraRawReadAt readAt);
  ~TCameraRawDecoder();
  // False when LibRaw knows no camera in the file.
  bool Identify(TCameraRawIdentity& identity);
  // Pixels of the sensor, after Identify (for the limits of a worker).
  int64_t SensorPixels() const;
  // Develops the identified file; progress gets 70 once unpacked. False
  // when the data cannot be developed.
  bool Develop(const TCameraRawOptions& options, const std::function<void(int)>& progress);
  // The developed image: Width() x Height() pixels of four words (red,
  // green, blue and one unused), rows one after the other.
  const uint16_t* Pixels() const;
  int32_t Width() const;
  int32_t Height() const;

private:
  class TStreamOverReader;
  std::unique_ptr<TStreamOverReader> FStream;
  std::unique_ptr<LibRaw> FRaw;
  bool FOpen = false;
};
