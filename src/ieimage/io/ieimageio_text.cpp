// The image as text: a Pascal byte-array constant, a list of C hexadecimal
// bytes, Base64, or ASCII art. Lines end with CR LF.
#include <algorithm>
#include <string>

#include "ieimage/core/ieencoders.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"

namespace {

// A line buffer is written out as soon as it is longer than this.
constexpr size_t kTextLineLimit = 70;
constexpr int kBase64LineLength = 76;
// From the densest glyph to a space.
constexpr char kArtPalette[] = "W@#*+:., ";

void WriteLine(TStream& text, const std::string& line) {
  text.Write(line.data(), static_cast<int64_t>(line.size()));
  text.Write("\r\n", 2);
}

std::string Hex(uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 15]};
}

// The bytes as byte texts (prefix, two digits, comma) in lines of the
// limit, each begun by indent; the last byte without the comma, then close.
void WriteByteLines(TStream& text, const std::vector<uint8_t>& bytes, const std::string& indent,
                    const std::string& prefix, const std::string& close) {
  std::string line;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    line += prefix + Hex(bytes[i]) + ",";
    if (line.size() > kTextLineLimit) {
      WriteLine(text, indent + line);
      line.clear();
    }
  }
  WriteLine(text, indent + line + prefix + Hex(bytes.back()) + close);
}

}  // namespace

void TIEImageIO::SaveToText(const std::string& fileName, int32_t fileType, int32_t format) {
  if (Reentered()) return;
  if (HandToWorker([this, fileName, fileType, format] { SaveToText(fileName, fileType, format); })) return;
  Aborting = false;
  TMemoryStream image;
  if (format >= 0 && format <= 2) {
    SaveToStream(image, fileType);
    // An image that could not be encoded gives no text file.
    if (Aborting || image.Size() == 0) {
      Aborting = true;
      return;
    }
  }
  TAtomicFileStream text(fileName);
  const std::vector<uint8_t>& bytes = image.Bytes();
  std::string identifier = fileName;
  if (const size_t dot = identifier.find('.'); dot != std::string::npos) identifier[dot] = '_';
  const std::string sizeIdentifier = identifier + "_Size";
  switch (format) {
    case 0:
      WriteLine(text, "const");
      WriteLine(text, "  " + sizeIdentifier + " = " + std::to_string(bytes.size()) + ";");
      WriteLine(text, "  " + identifier + " : array [0.." + sizeIdentifier + "-1] of byte = (");
      WriteByteLines(text, bytes, "    ", "$", ");");
      break;
    case 1:
      WriteLine(text, "\\\\ Size=" + std::to_string(bytes.size()));
      WriteByteLines(text, bytes, "", "0x", "");
      break;
    case 2:
      image.Position(0);
      IEBase64EncodeStream(image, text, kBase64LineLength);
      break;
    case 3: {
      if (!PrepareBitmap(IEPixelFormats({ie24RGB}))) {
        Aborting = true;  // only 24-bit colour is drawn: the file stays empty
        break;
      }
      TIEBitmap& bitmap = *FWorkingBitmap;
      std::string line(static_cast<size_t>(bitmap.GetWidth()), ' ');
      for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);  // blue, green, red
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
          const uint8_t* p = row + 3 * x;
          const int gray = (p[2] * IEGrayWeightRed + p[1] * IEGrayWeightGreen + p[0] * IEGrayWeightBlue) / 100;
          line[x] = kArtPalette[std::min(gray * 9 / 255, 8)];
        }
        WriteLine(text, line);
      }
      break;
    }
    default: Aborting = true; break;
  }
  text.Commit();
  Params.FILENAME = fileName;
}
