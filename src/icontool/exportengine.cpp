// Export engine of the icon tool.
#include "icontool/exportengine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "icontool/iconextract.h"
#include "icontool/iconfile.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieresample.h"
#include "platform/inifile.h"

// Exports icons and pictures to one of nine output formats. ExportItems takes each source through
// three steps: it loads or extracts the picture, brings it to the wanted size, and writes it under
// a name not yet taken. ICO output gathers one view per checked size into a single file, while the
// other formats write one view at the chosen width and height. The choices are kept between runs
// in an ini file, where the format is a position in the table below, so its order must stay, with
// ICO first.
const TExportType ExportTypes[9] = {{".ico", "ICO (*.ico)"}, {".bmp", "BMP (*.bmp)"}, {".png", "PNG (*.png)"},
                                    {".gif", "GIF (*.gif)"}, {".jpg", "JPEG (*.jpg)"}, {".tif", "TIF (*.tif)"},
                                    {".psd", "PSD (*.psd)"}, {".tga", "TGA (*.tga)"}, {".pcx", "PCX (*.pcx)"}};
// Position i here belongs to character i of TExportChoices::Size, so reordering the sizes changes
// what a stored choice means.
const int ExportIconSizes[9] = {16, 24, 32, 48, 64, 72, 96, 128, 256};

namespace {

std::string LowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// exists() follows links and reports a dangling one as absent, so is_symlink() is asked too and
// such a name still counts as taken. The error code keeps both calls from throwing.
bool Exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) || std::filesystem::is_symlink(name, ec);
}

// The picture resampled to exactly width x height, alpha included.
void ResampleTo(TIEBitmap& bitmap, int width, int height, TResampleFilter filter) {
  if (bitmap.GetWidth() == width && bitmap.GetHeight() == height) return;
  TIEBitmap target;
  target.Allocate(width, height, bitmap.GetPixelFormat());
  // Called for its effect alone: the target needs an alpha channel before the resampling fills it.
  if (bitmap.HasAlphaChannel()) target.GetAlphaChannel();
  IEResampleBitmap(bitmap, target, filter, nullptr, nullptr);
  bitmap.Assign(&target);
}

// Every pixel of the bottom-left pixel's colour becomes transparent and takes
// the fill colour; the picture is then written with its alpha channel.
void ApplyTransparency(TIconView& view, uint32_t fill) {
  TIEBitmap& b = view.Bitmap;
  view.Params.BITSPERSAMPLE = 8;
  view.Params.SAMPLESPERPIXEL = 4;
  // Copied before the loop, which repaints this very pixel when it reaches the last row.
  const TRGB key = b.GetPixelAsRGB(0, b.GetHeight() - 1);
  // Bits 16 to 23 go to the first field and the low byte to the last: 0x0A141E gives 10, 20, 30.
  const TRGB paint{static_cast<uint8_t>(fill >> 16), static_cast<uint8_t>(fill >> 8), static_cast<uint8_t>(fill)};
  TIEBitmap& alpha = *b.GetAlphaChannel();
  for (int y = 0; y < b.GetHeight(); ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b.GetScanline(y));
    uint8_t* a = alpha.GetScanline(y);
    for (int x = 0; x < b.GetWidth(); ++x)
      if (row[x] == key) {
        row[x] = paint;
        a[x] = 0;
      }
  }
}

}  // namespace

// The view is touched only after every check has passed, so it keeps its old content when false is
// returned. The conversion to ie24RGB matters later, since ApplyTransparency reads the rows as
// TRGB.
bool LoadExportPicture(const std::string& fileName, TIconView& view) {
  TIEImageIO io;
  try {
    io.LoadFromFile(fileName);
  } catch (...) {
    return false;
  }
  TIEBitmap* loaded = io.WorkingBitmap();
  if (io.Aborting || !loaded || loaded->IsEmpty()) return false;
  if (loaded->GetPixelFormat() != ie24RGB && !loaded->ConvertPixelFormat(ie24RGB)) return false;
  view.Bitmap.Assign(loaded);
  view.Params.Assign(io.Params);
  view.Params.SetImageIndex(0);
  return true;
}

// Works on a copy, so one base serves several sizes. Transparency comes before the resampling
// because the key colour is matched exactly, and blended edge pixels would no longer equal it.
void PrepareExportView(const TIconView& base, bool transparent, uint32_t fill, int width, int height,
                       TResampleFilter filter, TIconView& view) {
  view.Bitmap.Assign(const_cast<TIEBitmap*>(&base.Bitmap));
  view.Params.Assign(base.Params);
  if (transparent) ApplyTransparency(view, fill);
  ResampleTo(view.Bitmap, width, height, filter);
}

namespace {

// A save can fail by an exception or by the Aborting flag, and both give false.
bool SaveView(TIconView& view, const std::string& fileName) {
  auto io = TIEImageIO::CreateForBitmap(&view.Bitmap);
  io->Params.Assign(view.Params);
  try {
    io->SaveToFile(fileName);
  } catch (...) {
    return false;
  }
  return !io->Aborting;
}

}  // namespace

std::vector<int> TExportChoices::CheckedSizes() const {
  std::vector<int> sizes;
  // "101" gives 16 and 32. Sizes beyond the end of a short string count as unchecked, and extra
  // characters are ignored.
  for (size_t i = 0; i < std::size(ExportIconSizes) && i < Size.size(); ++i)
    if (Size[i] == '1') sizes.push_back(ExportIconSizes[i]);
  return sizes;
}

void TExportChoices::Read(const TIniFile& ini) {
  // Clamped because the value indexes ExportTypes.
  Format = std::clamp(ini.ReadInteger("EXPORT", "Format", 0), 0, 8);
  Transparent = ini.ReadBool("EXPORT", "Transparent", false);
  Size = ini.ReadString("EXPORT", "Size", "");
  SavePath = ini.ReadString("EXPORT", "SavePath", "");
  Width = ini.ReadInteger("EXPORT", "Width", 128);
  Height = ini.ReadInteger("EXPORT", "Height", 128);
  // Only the low 24 bits are kept, so the value also fits the signed integer that Write stores.
  GradualColor = static_cast<uint32_t>(ini.ReadInteger("EXPORT", "GradualColor", 16777215)) & 0xFFFFFF;
}

void TExportChoices::Write(TIniFile& ini) const {
  ini.WriteInteger("EXPORT", "Format", Format);
  ini.WriteBool("EXPORT", "Transparent", Transparent);
  ini.WriteString("EXPORT", "Size", Size);
  ini.WriteString("EXPORT", "SavePath", SavePath);
  ini.WriteInteger("EXPORT", "Width", Width);
  ini.WriteInteger("EXPORT", "Height", Height);
  ini.WriteInteger("EXPORT", "GradualColor", static_cast<int32_t>(GradualColor));
}

std::string MakeExportFileName(const std::string& folder, const std::string& sourceFileName, int iconIndex,
                               const std::string& outputExtension, const std::string& sourceExtension) {
  std::string base = std::filesystem::path(sourceFileName).filename().string();
  // Only the length of sourceExtension counts, not its case. The min keeps the subtraction from
  // wrapping when the extension is longer than the name.
  base.resize(base.size() - std::min(base.size(), sourceExtension.size()));
  char number[16];
  std::snprintf(number, sizeof number, "%05d", iconIndex + 1);
  const std::string stem = folder + base + "_" + number;
  std::string candidate = stem + outputExtension;
  // Icon 0 of app.exe as PNG becomes app_00001.png, then app_00001_1.png, app_00001_2.png and so
  // on while the names are taken.
  for (int n = 1; Exists(candidate); ++n) candidate = stem + "_" + std::to_string(n) + outputExtension;
  return candidate;
}

bool IsIconSource(const std::string& fileName) {
  const std::string ext = LowerExtension(fileName);
  for (const char* e : {".exe", ".dll", ".ocx", ".icl", ".ico", ".cpl"})
    if (ext == e) return true;
  return false;
}

bool IsReadablePicture(const std::string& fileName) {
  const std::string ext = LowerExtension(fileName);
  // Turns away a missing extension and a lone dot, so substr(1) leaves at least one character to
  // look up.
  if (ext.size() < 2) return false;
  const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(ext.substr(1));
  return info && info->ReadProc;
}

bool IsSupportedSourceFile(const std::string& fileName) { return IsIconSource(fileName) || IsReadablePicture(fileName); }

// A source that cannot be read goes to Skipped and the run continues, but the first file that
// cannot be written is put in Failure and ends it, with the earlier files left in place. Progress
// is reported before each item, counting from 0, so it never reaches total.
TExportReport ExportItems(const std::vector<std::string>& files, const std::vector<int>& iconIndexes,
                          const TExportChoices& choices, const std::function<void(int, int)>& progress) {
  TExportReport report;
  std::string folder = choices.SavePath;
  // MakeExportFileName joins folder and name as they are, so the slash must be there.
  if (folder.empty() || folder.back() != '/') folder += '/';
  // Files and indexes are paired by position, and the surplus of the longer list is ignored.
  const int total = static_cast<int>(std::min(files.size(), iconIndexes.size()));
  const std::string outExt = ExportTypes[std::clamp(choices.Format, 0, 8)].Extension;
  for (int i = 0; i < total; ++i) {
    if (progress) progress(i, total);
    const std::string& file = files[i];
    const int index = std::max(iconIndexes[i], 0);
    const bool icon = IsIconSource(file);
    const std::string sourceExt = std::filesystem::path(file).extension().string();
    std::vector<std::unique_ptr<TIconView>> views;
    bool ok = true;
    if (choices.Format != 0) {
      auto view = std::make_unique<TIconView>();
      if (icon) {
        ok = ExtractIconBitmap(file, index, choices.Width, choices.Height, view->Bitmap);
        view->Params.BITSPERSAMPLE = 8;
        view->Params.SAMPLESPERPIXEL = 4;
      } else {
        ok = LoadExportPicture(file, *view);
        if (ok) ResampleTo(view->Bitmap, choices.Width, choices.Height, rfHermite);
      }
      views.push_back(std::move(view));
    } else {
      TIconView base;
      ok = icon || LoadExportPicture(file, base);
      for (const int size : choices.CheckedSizes()) {
        auto view = std::make_unique<TIconView>();
        if (icon) {
          // After one failed size the remaining extractions are short-circuited, and the whole
          // item is skipped rather than written with sizes lacking.
          ok = ok && ExtractIconBitmap(file, index, size, size, view->Bitmap);
          view->Params.BITSPERSAMPLE = 8;
          view->Params.SAMPLESPERPIXEL = 4;
        } else if (ok) {
          PrepareExportView(base, choices.Transparent, choices.GradualColor, size, size, rfHermite, *view);
        }
        // Taken before the push, so the index equals the view's position in the list.
        view->Params.SetImageIndex(static_cast<int>(views.size()));
        views.push_back(std::move(view));
      }
      // With no size checked there is nothing to put in the icon file, so the source is skipped.
      ok = ok && !views.empty();
    }
    if (!ok) {
      report.Skipped.push_back(file);
      continue;
    }
    const std::string target = MakeExportFileName(folder, file, index, outExt, sourceExt);
    // The last argument is the index of the last view, 2 for three views. It cannot be negative,
    // as an empty list was skipped above.
    const bool written = choices.Format == 0 ? SaveIconFile(target, views, static_cast<int>(views.size()) - 1)
                                             : SaveView(*views[0], target);
    if (!written) {
      report.Failure = target;
      break;
    }
    report.Written.push_back(target);
  }
  return report;
}
