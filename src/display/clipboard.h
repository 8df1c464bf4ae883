#pragma once
// The library's clipboard (core/ieclipboard.h) over QClipboard. The formats
// travel as MIME types: the raw form as IEClipMimeRaw, PNG as "image/png",
// a DIB as "image/bmp" (a BMP file: the 14-byte file header, then the DIB),
// the form other Linux programs exchange, an enhanced metafile as
// "image/emf" (or "image/x-emf", as some programs name it) and a wireless
// bitmap as "image/vnd.wap.wbmp". A copy that places a DIB also offers it as
// PNG for programs that read only that.
#include <QMimeData>
#include <memory>

#include "ieimage/core/ieclipboard.h"

inline constexpr const char* IEClipMimeRaw = "application/x-ieimage-raw-format";

// True when the clipboard's data holds a picture the library can paste.
bool IEClipboardHasImage(const QMimeData* data);

// A BMP file's DIB: the bytes after a valid 14-byte file header; empty when
// the header is not one.
std::vector<uint8_t> IEBmpFileToDIB(const QByteArray& bmp);
// A DIB as a BMP file (pixel offset computed from the header and table).
QByteArray IEDIBToBmpFile(const std::vector<uint8_t>& dib);

class TIEQtClipboard : public TIEClipboard {
public:
  // Sets itself as the library's clipboard while it lives.
  TIEQtClipboard();
  ~TIEQtClipboard() override;

  bool Open() override;
  void Close() override;
  void Empty() override;
  bool SetData(TIEClipFormat format, std::vector<uint8_t> data) override;
  std::vector<uint8_t> GetData(TIEClipFormat format) override;
  bool HasFormat(TIEClipFormat format) override;

private:
  bool FOpen = false;
  bool FEmptied = false;
  std::unique_ptr<QMimeData> FStaged;  // what Close places
};
