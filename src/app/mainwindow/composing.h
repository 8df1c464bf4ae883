#pragma once
// The main window's composing commands without widgets: the picture masks
// (frames beside the program or from a file), the watermark picture, the new
// blank image and the size texts of its dialog. The editing step around them
// is the caller's (editing.h).
#include <cstdint>
#include <string>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

constexpr int MaskFrameCount = 26;

// The frame file of mask item n (1..26) in folder (with its trailing
// separator; the frames beside the program by default).
std::string MaskFramePath(const std::string& folder, int item);
// The warning for a frame file that is not there.
std::string MaskMissingText(const std::string& folder, int item);

// Reads a frame (or a watermark picture) by file name, the type following
// its extension; false with the reason when nothing could be read.
bool LoadFramePicture(const std::string& fileName, TIEBitmap& picture, std::string& error);
// Reads a picture through the picture registry (the class registered for
// its extension); false with the reason.
bool LoadRegisteredPicture(const std::string& fileName, TIEBitmap& picture, std::string& error);

// What "New image..." makes.
struct TNewImage {
  int Width = 320, Height = 240;
  int DpiX = 96, DpiY = 96;
  TColor Color = 0xFFFFFF;
};
// The dialog's texts read as integers; false with the first text that is
// none in bad.
bool ReadNewImageTexts(const std::string& width, const std::string& height, const std::string& dpiX,
                       const std::string& dpiY, TNewImage& image, std::string& bad);
// "Half" and "Double" of a size text: false (nothing to change) when it is
// no integer. Half rounds halves to even.
bool HalfSizeText(const std::string& text, std::string& result);
bool DoubleSizeText(const std::string& text, std::string& result);
// The image becomes width x height in its own pixel format, filled with the
// colour. The caller has checked the size.
void MakeNewImage(TIEBitmap& image, const TNewImage& spec);
