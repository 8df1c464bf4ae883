/*
 * Prepares the pictures and numbers the composing commands work with, and reports trouble through
 * return values and texts rather than dialogs. Frame names are built first, and two loaders then
 * turn a file into a bitmap, one through the image reader and one through the picture registry.
 * Both catch the platform's exceptions and treat an empty picture as a failure. The size helpers
 * work on text, while MakeNewImage alone throws when it cannot allocate.
 */
#include "app/mainwindow/composing.h"

#include <cmath>
#include <memory>

#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "platform/exception.h"
#include "platform/formstorage.h"
#include "readers/formatlist.h"
#include "readers/graphic.h"

std::string MaskFramePath(const std::string& folder, int item) {
  return (folder.empty() ? DefaultMaskFolder() : folder) + MaskFrameFileName(item);
}

std::string MaskMissingText(const std::string& folder, int item) {
  return "File " + MaskFramePath(folder, item) + " not found !";
}

bool LoadFramePicture(const std::string& fileName, TIEBitmap& picture, std::string& error) {
  TIEImageIO io;
  try {
    io.LoadFromFile(fileName);
  } catch (const Exception& e) {
    error = e.Message();
    return false;
  }
  TIEBitmap& loaded = *io.WorkingBitmap();
  // A load can also fail without an exception, so the abort flag and an empty bitmap are checked
  // too.
  if (io.Aborting || loaded.IsEmpty()) {
    error = fileName + " cannot be read";
    return false;
  }
  // The reader's bitmap dies with io at return, so its content is handed over instead of copied.
  loaded.MoveContentTo(picture);
  return true;
}

bool LoadRegisteredPicture(const std::string& fileName, TIEBitmap& picture, std::string& error) {
  ReadersStartup();  // the registry is filled once
  try {
    const std::unique_ptr<TGraphic> graphic = TPictureRegistry::Instance().LoadPicture(fileName);
    if (!graphic || graphic->Empty()) {
      error = fileName + " cannot be read";
      return false;
    }
    // The registered class varies with the extension; a plain bitmap is the common form the target
    // can take over.
    TBitmap plain;
    graphic->AssignTo(plain);
    picture.Assign(plain);
  } catch (const Exception& e) {
    error = e.Message();
    return false;
  }
  if (picture.IsEmpty()) {
    error = fileName + " cannot be read";
    return false;
  }
  return true;
}

bool ReadNewImageTexts(const std::string& width, const std::string& height, const std::string& dpiX,
                       const std::string& dpiY, TNewImage& image, std::string& bad) {
  const std::pair<const std::string*, int*> fields[] = {
      {&width, &image.Width}, {&height, &image.Height}, {&dpiX, &image.DpiX}, {&dpiY, &image.DpiY}};
  // Stops at the first bad text, with earlier fields already stored: "640" and "abc" give Width
  // 640, bad "abc" and an untouched Height.
  for (const auto& [text, value] : fields) {
    int32_t v;
    if (!TFormValues::TextToInt(*text, v)) {
      bad = *text;
      return false;
    }
    *value = v;
  }
  return true;
}

bool HalfSizeText(const std::string& text, std::string& result) {
  int32_t v;
  if (!TFormValues::TextToInt(text, v)) return false;
  // Under the default rounding mode 5 gives 2.5 and then 2, while 7 gives 3.5 and then 4.
  result = std::to_string(static_cast<int64_t>(std::nearbyint(v / 2.0)));
  return true;
}

bool DoubleSizeText(const std::string& text, std::string& result) {
  int32_t v;
  if (!TFormValues::TextToInt(text, v)) return false;
  // Widened before doubling, so 2000000000 gives 4000000000 instead of overflowing 32 bits.
  result = std::to_string(static_cast<int64_t>(v) * 2);
  return true;
}

void MakeNewImage(TIEBitmap& image, const TNewImage& spec) {
  TIEPixelFormat format = image.GetPixelFormat();
  // An image without a format yet has none to keep, so it gets 24-bit RGB.
  if (format == ieNull) format = ie24RGB;
  if (image.HasAlphaChannel()) image.RemoveAlphaChannel(false, 0);
  if (!image.Allocate(spec.Width, spec.Height, format))
    throw EOutOfMemory("a picture of " + std::to_string(spec.Width) + " x " + std::to_string(spec.Height) +
                       " pixels cannot be made");
  image.Fill(spec.Color);
}
