// The library's clipboard over QClipboard.
#include "display/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

namespace {
// The top byte is made unsigned before its shift; as an int, a byte of 0x80 or more moved up 24
// places would run into the sign bit.
uint32_t ReadLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void WriteLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Checks a BMP file header against the file's size.
bool ValidBmpHeader(const QByteArray& bmp) {
  // The least size is the file header plus a 12-byte information header, which also keeps the read
  // at offset 10 inside the data.
  if (bmp.size() < 14 + 12 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const uint32_t offset = ReadLE32(reinterpret_cast<const uint8_t*>(bmp.constData()) + 10);
  return offset >= 14 + 12 && offset <= static_cast<uint32_t>(bmp.size());
}

// The MIME types of a format, the one placed first.
std::vector<const char*> MimesOf(TIEClipFormat format) {
  switch (format) {
    case iecfRaw: return {IEClipMimeRaw};
    case iecfPNG: return {"image/png"};
    case iecfEMF: return {"image/emf", "image/x-emf"};
    case iecfWBMP: return {"image/vnd.wap.wbmp"};
    // A DIB comes here. SetData places data under the front type of a list; a later type serves
    // reading alone.
    default: return {"image/bmp"};
  }
}

// The first of the format's MIME types that data holds (nullptr: none).
const char* MimeIn(const QMimeData* data, TIEClipFormat format) {
  for (const char* mime : MimesOf(format))
    if (data && data->hasFormat(mime)) return mime;
  return nullptr;
}

// The cast gives null without a GUI application, as in a console program, and the callers then
// treat the clipboard as absent.
QClipboard* SystemClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }
}  // namespace

std::vector<uint8_t> IEBmpFileToDIB(const QByteArray& bmp) {
  if (!ValidBmpHeader(bmp)) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(bmp.constData());
  return std::vector<uint8_t>(p + 14, p + bmp.size());
}

QByteArray IEDIBToBmpFile(const std::vector<uint8_t>& dib) {
  // Forty bytes cover the header fields read below; the upper bound keeps the file's size, 14
  // bytes more, within a signed 32-bit number.
  if (dib.size() < 40 || dib.size() > 0x7FFFFFF0u) return {};
  const uint32_t headerSize = ReadLE32(dib.data());
  const int bits = dib[14] | dib[15] << 8;
  uint32_t colours = ReadLE32(dib.data() + 32);
  // A zero count stands for a full table: 8 bits give 256 entries, so with a 40-byte header the
  // pixels start at 14 + 40 + 1024 = 1078.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (headerSize < 40 || colours > 256) return {};
  // Three colour masks follow a 40-byte header of BI_BITFIELDS.
  const uint32_t masks = headerSize == 40 && ReadLE32(dib.data() + 16) == 3 ? 12 : 0;
  // Summed in 64 bits, so that a huge header size cannot wrap round and pass the check against the
  // data's length.
  const uint64_t offset = 14 + uint64_t(headerSize) + masks + uint64_t(colours) * 4;
  if (offset > dib.size() + 14) return {};
  QByteArray bmp(static_cast<qsizetype>(14 + dib.size()), 0);
  auto* p = reinterpret_cast<uint8_t*>(bmp.data());
  p[0] = 'B';
  p[1] = 'M';
  WriteLE32(p + 2, static_cast<uint32_t>(bmp.size()));
  WriteLE32(p + 10, static_cast<uint32_t>(offset));
  std::memcpy(p + 14, dib.data(), dib.size());
  return bmp;
}

TIEQtClipboard::TIEQtClipboard() { IESetClipboard(this); }

TIEQtClipboard::~TIEQtClipboard() {
  // A clipboard that has been set in its place since then stays.
  if (IEGetClipboard() == this) IESetClipboard(nullptr);
}

bool TIEQtClipboard::Open() {
  // A second Open before Close fails and leaves what is staged as it was.
  if (FOpen || !SystemClipboard()) return false;
  FOpen = true;
  FEmptied = false;
  FStaged.reset();
  return true;
}

void TIEQtClipboard::Close() {
  if (!FOpen) return;
  FOpen = false;
  QClipboard* clipboard = SystemClipboard();
  if (!clipboard) return;
  // Staged data wins over an Empty; with neither, opening and closing leaves the system clipboard
  // untouched.
  if (FStaged) {
    // Programs that read only PNG get the DIB as PNG too.
    if (FStaged->hasFormat("image/bmp") && !FStaged->hasFormat("image/png")) {
      const QImage image = QImage::fromData(FStaged->data("image/bmp"), "BMP");
      QByteArray png;
      QBuffer buffer(&png);
      if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
        FStaged->setData("image/png", png);
    }
    // The clipboard owns the object from here on.
    clipboard->setMimeData(FStaged.release());
  } else if (FEmptied) {
    clipboard->clear();
  }
}

void TIEQtClipboard::Empty() {
  if (!FOpen) return;
  FEmptied = true;
  FStaged.reset();
}

bool TIEQtClipboard::SetData(TIEClipFormat format, std::vector<uint8_t> data) {
  if (!FOpen || data.empty()) return false;
  QByteArray bytes;
  if (format == iecfDIB) {
    bytes = IEDIBToBmpFile(data);
    if (bytes.isEmpty()) return false;
  } else {
    bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  }
  // Formats gather in one object, which replaces the clipboard's whole content at Close, whether
  // or not Empty was called.
  if (!FStaged) FStaged = std::make_unique<QMimeData>();
  FStaged->setData(MimesOf(format).front(), bytes);
  return true;
}

std::vector<uint8_t> TIEQtClipboard::GetData(TIEClipFormat format) {
  // This reads the system clipboard and needs no Open; staged data shows up here once Close has
  // placed it.
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  const char* type = MimeIn(mime, format);
  if (!type) return {};
  const QByteArray bytes = mime->data(type);
  if (format == iecfDIB) return IEBmpFileToDIB(bytes);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  return std::vector<uint8_t>(p, p + bytes.size());
}

bool TIEQtClipboard::HasFormat(TIEClipFormat format) {
  QClipboard* clipboard = SystemClipboard();
  return MimeIn(clipboard ? clipboard->mimeData() : nullptr, format) != nullptr;
}

bool IEClipboardHasImage(const QMimeData* data) {
  if (!data) return false;
  if (data->hasImage()) return true;
  for (TIEClipFormat format : {iecfRaw, iecfPNG, iecfDIB, iecfEMF})
    if (MimeIn(data, format)) return true;
  return false;
}
