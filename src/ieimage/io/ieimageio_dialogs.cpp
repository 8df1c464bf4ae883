// TIEImageIO: the open and save picture dialogs and the parameters preview,
// through the hooks the display provides.
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"

// Links the I/O object to dialogs supplied from outside. One shared set of hooks, created on first
// use, is filled in by the display; the open and save members pack their arguments into a request
// for the file hook, and DoPreviews readies the working bitmap for the preview hook. Without a
// hook the dialogs return an empty name and the preview returns false.
TIEIODialogs& IEIODialogs() {
  static TIEIODialogs dialogs;
  return dialogs;
}

namespace {
std::string RunFileDialog(TIEImageIO& io, bool save, const std::string& initialDir, const std::string& fileName,
                          bool alwaysAnimate, int value, const std::string& text, const std::string& title,
                          const std::string& filter) {
  auto& hook = IEIODialogs().FileDialog;
  if (!hook) return {};
  TIEFileDialogRequest request;
  request.Save = save;
  request.InitialDir = initialDir;
  request.FileName = fileName;
  request.AlwaysAnimate = alwaysAnimate;
  request.Value = value;
  request.Text = text;
  request.Title = title;
  request.Filter = filter;
  request.AutoAdjustDPI = io.AutoAdjustDPI;
  request.FilteredAdjustDPI = io.FilteredAdjustDPI;
  const std::string chosen = hook(io, request);
  // The hook may change the request, so the image index is read back after the call, and only when
  // a file to open was chosen; a cancelled dialog leaves Params' index alone.
  if (!save && !chosen.empty()) io.Params.SetImageIndex(request.ImageIndex);
  return chosen;
}
}  // namespace

std::string TIEImageIO::ExecuteOpenDialog(const std::string& initialDir, const std::string& fileName,
                                          bool alwaysAnimate, int value, const std::string& text,
                                          const std::string& title, const std::string& filter) {
  return RunFileDialog(*this, false, initialDir, fileName, alwaysAnimate, value, text, title, filter);
}

std::string TIEImageIO::ExecuteSaveDialog(const std::string& initialDir, const std::string& fileName,
                                          bool alwaysAnimate, int value, const std::string& text,
                                          const std::string& title, const std::string& filter) {
  return RunFileDialog(*this, true, initialDir, fileName, alwaysAnimate, value, text, title, filter);
}

bool TIEImageIO::DoPreviews(uint32_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  // A handler that sets handled replaces the preview altogether, and the result is then true
  // whatever the user did in it.
  if (handled) return true;
  if (!PrepareBitmap()) return false;
  const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
  // Previews are given 24-bit or black and white pictures only. The conversion is done in place
  // and is not undone, even when the preview returns false.
  if (format != ie24RGB && format != ie1g) FWorkingBitmap->ConvertPixelFormat(ie24RGB);
  auto& hook = IEIODialogs().ParamsPreview;
  const bool result = hook && hook(*this, pages);
  Update();
  return result;
}
