#pragma once
// The icon tool's multi-size icon files: one image per view, in view order,
// each in the form its parameter record asks for (samples x bits per sample:
// 3 x 8 24-bit, 4 x 8 32-bit with alpha, 1 x 1 black and white, 1 x 4 16
// quantized colours, anything else 256 colours). A 1-bit picture is written
// in the 1-bit form; pictures of other formats are written from their 24-bit
// colours. The AND mask marks every pixel whose alpha is below 255. Pictures
// above 256 pixels a side are refused.
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

// One picture and its parameter record.
struct TIconView {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
};

// The bit count of a view's image form.
int IconFormBits(const TIconView& view);

// Writes views[0..lastIndex] as an icon file at the stream's position (the
// directory last); the abort flag is set when a picture cannot be written.
void WriteIconFileImages(TStream& stream, std::vector<std::unique_ptr<TIconView>>& views, int lastIndex,
                         TIEProgressRecord& progress);

// Writes the icon file; nothing is left behind when it fails (false).
bool SaveIconFile(const std::string& fileName, std::vector<std::unique_ptr<TIconView>>& views, int lastIndex);
