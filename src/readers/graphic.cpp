/*
 * Finds a graphic class by file extension and has it load the file, and carries plain bitmaps to
 * and from the clipboard as DIBs. LoadPicture goes from name to extension to class to a new
 * picture, which opens the file and passes the stream to its own LoadFromStream. Registration and
 * lookup put extensions through the same normalising, so stored and sought keys compare byte for
 * byte. The entry list is shared, and every method touching it directly holds FLock.
 */
#include "readers/graphic.h"

#include <algorithm>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/iedib.h"
#include "readers/graphicstrings.h"

namespace {

std::string Normalised(std::string extension) {
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  // Only a to z are folded, whatever the locale: ".Jpg" becomes "JPG", other bytes stay, and "."
  // alone ends up empty.
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return extension;
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToStream(TStream&) { throw EInvalidGraphicOperation("Saving is not supported for this picture."); }

void TGraphic::SaveToFile(const std::string& fileName) {
  // Commit is reached only when SaveToStream returns, so a picture that throws, as the base one
  // does, leaves the stream uncommitted.
  TAtomicFileStream stream(fileName);
  SaveToStream(stream);
  stream.Commit();
}

bool PlaceBitmapOnClipboard(TIEClipboard& clipboard, const TBitmap& bitmap) {
  TIEBitmap copy;
  copy.Assign(bitmap);
  std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(copy, 0, 0, 0, 0, IEDefaultDPIX, IEDefaultDPIY);
  return !dib.empty() && clipboard.SetData(iecfDIB, std::move(dib));
}

bool BitmapFromClipboardDIB(const std::vector<uint8_t>& dib, TBitmap& bitmap) {
  TIEBitmap read;
  if (dib.empty() || IECopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), read) == 0 || read.IsEmpty())
    return false;
  const TBitmap* vcl = read.GetVclBitmap();
  if (!vcl) return false;
  bitmap = *vcl;
  return true;
}

std::vector<uint8_t> ClipboardDataOf(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data) {
  return data.empty() ? clipboard.GetData(format) : std::move(data);
}

std::string PictureExtension(const std::string& fileName) { return Normalised(IEExtractFileExt(fileName, false)); }

TPictureRegistry& TPictureRegistry::Instance() {
  static TPictureRegistry registry;
  return registry;
}

void TPictureRegistry::RegisterFileFormat(const std::string& extension, const std::string& description,
                                          TGraphicClassRef graphicClass) {
  const std::string ext = Normalised(extension);
  if (ext.empty() || !graphicClass) return;
  std::lock_guard<std::mutex> lock(FLock);
  // Duplicates are kept: a second "PNG" goes behind the first, where the backward searches meet it
  // first.
  FEntries.push_back({ext, description, graphicClass});
}

void TPictureRegistry::UnregisterGraphicClass(TGraphicClassRef graphicClass) {
  std::lock_guard<std::mutex> lock(FLock);
  std::erase_if(FEntries, [&](const TEntry& e) { return e.Class == graphicClass; });
}

TGraphicClassRef TPictureRegistry::FindClass(const std::string& extension) const {
  const std::string ext = Normalised(extension);
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->Extension == ext) return it->Class;
  return nullptr;
}

std::string TPictureRegistry::FindDescription(const std::string& extension) const {
  const std::string ext = Normalised(extension);
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->Extension == ext) return it->Description;
  return {};
}

TGraphicClassRef TPictureRegistry::ClassForFile(const std::string& fileName) const {
  const std::string ext = PictureExtension(fileName);
  // FindClass takes FLock itself; the mutex is not recursive, so it must not be held here.
  return ext.empty() ? nullptr : FindClass(ext);
}

std::unique_ptr<TGraphic> TPictureRegistry::LoadPicture(const std::string& fileName) const {
  const TGraphicClassRef graphicClass = ClassForFile(fileName);
  if (!graphicClass)
    throw EInvalidGraphic(gs::Format("Unknown picture file extension (.%s)", IELowerCase(PictureExtension(fileName))));
  std::unique_ptr<TGraphic> picture = graphicClass->Create();
  picture->LoadFromFile(fileName);
  return picture;
}

std::vector<TPictureRegistry::TEntry> TPictureRegistry::Entries() const {
  std::lock_guard<std::mutex> lock(FLock);
  // The copy is made before the lock is released, so callers walk a snapshot that later
  // registrations do not alter.
  return FEntries;
}

void TPictureRegistry::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FEntries.clear();
}
