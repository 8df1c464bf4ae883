/*
 * Drives a save for the web from fixed tables: a command string picks a row, the row names the
 * preset file, the dialog texts and the writer. One private table pairs each format with a member
 * function pointer of the I/O class, and the public list is copied from it, so the two can't drift
 * apart. SaveForWeb looks its format up again by command to reach the writer, then runs the
 * caller's callbacks between loading the preset and writing. The text export part only maps
 * commands, item indexes and file names.
 */
#include "app/mainwindow/webexport.h"

#include <exception>
#include <filesystem>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

using TWebWriter = void (TIEImageIO::*)(const std::string&);

struct TWebEntry {
  TWebFormat Format;
  TWebWriter Writer;
};

const std::vector<TWebEntry>& WebEntries() {
  static const std::vector<TWebEntry> entries = {
      {{"swGIF", "swgif.ini", 16, "Save for web - GIF", ".gif", "(*.gif) Compurseve GIF|*.gif", 2},
       &TIEImageIO::SaveToFileGIF},
      {{"swJPEG", "swjpeg.ini", 4, "Save for web - JPEG", ".jpg", "(*.jpg) JPEG - Files|*.jpg", 3},
       &TIEImageIO::SaveToFileJPEG},
      {{"swPNG", "swpng.ini", 128, "Save for web - PNG", ".png", "(*.png) Portable Network Graphics|*.png", 8},
       &TIEImageIO::SaveToFilePNG},
      {{"swBMP", "swbmp.ini", 32, "Save for web - BMP", ".bmp", "(*.bmp) Windows Bitmap|*.bmp", 5},
       &TIEImageIO::SaveToFileBMP},
      {{"swPCX", "swpcx.ini", 64, "Save for web - PCX", ".pcx", "(*.pcx) ZSoft Paintbrush|*.pcx", 4},
       &TIEImageIO::SaveToFilePCX},
      {{"swTGA", "swtga.ini", 256, "Save for web - TGA", ".tga", "(*.tga) Targa Image File Format|*.tga", 11},
       &TIEImageIO::SaveToFileTGA},
      {{"swTIFF", "swtiff.ini", 8, "Save for web - TIFF", ".tif", "(*.tif) Tagged Image File Format|*.tif", 1},
       &TIEImageIO::SaveToFileTIFF},
      {{"swJPEG2000", "swjpeg2k.ini", 512, "Save for web - JPEG 2000", ".jp2", "(*.jp2) JPEG 2000|*.jp2", 13},
       &TIEImageIO::SaveToFileJP2},
  };
  return entries;
}

const TWebEntry* FindWebEntry(const std::string& command) {
  for (const TWebEntry& e : WebEntries())
    if (command == e.Format.Command) return &e;
  return nullptr;
}

}  // namespace

// Built once, on the first call, by copying the format half of every row in table order. The
// vector is never changed afterwards, so references to it and pointers from FindWebFormat stay
// valid while the program runs.
const std::vector<TWebFormat>& WebFormats() {
  static const std::vector<TWebFormat> formats = [] {
    std::vector<TWebFormat> list;
    for (const TWebEntry& e : WebEntries()) list.push_back(e.Format);
    return list;
  }();
  return formats;
}

const TWebFormat* FindWebFormat(const std::string& command) {
  for (const TWebFormat& f : WebFormats())
    if (command == f.Command) return &f;
  return nullptr;
}

// For ".jpg", "photo.JPG" stays as typed, "photo" becomes "photo.jpg" and "photo.jpeg" becomes
// "photo.jpeg.jpg". The extension passed in must be lower case with its dot, because only the
// chosen name's side is lower-cased.
std::string WebTargetName(const std::string& chosen, const std::string& extension) {
  return IELowerCase(fs::path(chosen).extension().string()) == extension ? chosen : chosen + extension;
}

const std::vector<TTextExport>& TextExports() {
  static const std::vector<TTextExport> modes = {
      {"sw1", "Pascal", 0, true}, {"sw2", "HEX", 1, true}, {"sw3", "Base64", 2, true}, {"sw4", "ASCIIArt", 3, false}};
  return modes;
}

const TTextExport* FindTextExport(const std::string& command) {
  for (const TTextExport& t : TextExports())
    if (command == t.Command) return &t;
  return nullptr;
}

// The codes follow the item index up to 6 and then jump: item 5 gives 5, item 7 gives 8 and item 8
// gives 11. An index outside 0 to 8 gives 0.
int32_t TextFormatCode(int itemIndex) {
  static constexpr int32_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 8, 11};  // UNKNOWN TIFF GIF JPEG PCX BMP ICO PNG TGA
  return itemIndex >= 0 && itemIndex < 9 ? kCodes[itemIndex] : 0;
}

std::string TextTargetName(const std::string& chosen) {
  return fs::path(chosen).has_extension() ? chosen : chosen + ".txt";
}

int StoredTextFormatItem() { return ReadSettings().ReadInteger("options", "SaveToText_ItemIndex", 5); }

TWebSaveResult SaveForWeb(const TWebFormat& format, TIEBitmap& image, const std::string& presetFolder,
                          const TWebSaveSteps& steps, std::string& written, std::string& error) {
  // Cleared before the first return, so a non-empty name afterwards means that the image was
  // written.
  written.clear();
  const TWebEntry* entry = FindWebEntry(format.Command);
  if (!entry) return TWebSaveResult::Failed;
  // A fresh object: the shown image's record (its metadata) stays out of the web file.
  TIEImageIO io;
  io.WorkingBitmap()->Assign(&image);
  // The defaults come before the preset, so a first save without a preset file still starts from
  // defined parameters.
  io.Params.SetDefaultParams();
  io.SimplifiedParamsDialogs = false;
  io.PreviewsParams = 1;  // the preview locked
  // Plain concatenation: presetFolder has to end with its separator, as "set/" gives
  // "set/swgif.ini".
  const std::string preset = presetFolder + format.Preset;
  std::error_code ec;
  try {
    if (fs::exists(preset, ec)) io.Params.LoadFromFile(preset);
  } catch (const std::exception& e) {
    error = e.what();
    return TWebSaveResult::Failed;
  }
  if (!steps.Preview || !steps.Preview(io, format.Pages)) return TWebSaveResult::Cancelled;
  const std::string chosen = steps.AskName ? steps.AskName() : std::string();
  if (chosen.empty()) return TWebSaveResult::Cancelled;
  const std::string target = WebTargetName(chosen, format.Extension);
  // The question concerns the name really written, not the one typed.
  if (fs::exists(target, ec) && !(steps.ConfirmReplace && steps.ConfirmReplace(target)))
    return TWebSaveResult::Cancelled;
  try {
    (io.*(entry->Writer))(target);
  } catch (const std::exception& e) {
    error = e.what();
    return TWebSaveResult::Failed;
  }
  // A writer can also stop without throwing; the flag catches that case, and the target's name
  // serves as the error text.
  if (io.Aborting) {
    error = target;
    return TWebSaveResult::Failed;
  }
  // Set before the preset is stored, so the caller still learns the image's name when only the
  // preset fails.
  written = target;
  try {
    fs::create_directories(presetFolder, ec);
    io.Params.SaveToFile(preset);
  } catch (const std::exception& e) {
    error = e.what();
    return TWebSaveResult::Failed;
  }
  return TWebSaveResult::Saved;
}
