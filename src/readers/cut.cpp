/*
 * Loads two kinds of 8-bit indexed images. TCUTGraphic reads run-length coded rows after a 6-byte
 * header and takes its colours from a separate .pal file, or a gray ramp when that cannot be read.
 * TAutodeskGraphic reads a 32-byte header, a 768-byte palette and plain rows from one stream. In
 * both, ReadImageProperties fills FProperties, from which LoadFromStream checks the size, sets up
 * the bitmap and fills it from the top; data that ends early keeps the rows so far and leaves a
 * note in FDamage.
 */
#include "readers/cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ieimage/codecs/codeccommon.h"
#include "readers/decoders.h"

// Sets the palette name before the base class loads, because LoadPalette needs it during the load;
// "a.cut" gives "a.pal".
void TCUTGraphic::LoadFromFile(const std::string& fileName) {
  FPaletteFile = std::filesystem::path(fileName).replace_extension(".pal").string();
  TGraphicKitGraphic::LoadFromFile(fileName);
}

// The header has no signature to test here, so any four bytes are accepted as width and height,
// low byte first.
bool TCUTGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[4];
  stream.ReadBuffer(h, 4);
  FProperties.ImageWidth = IEGetLE16(h);
  FProperties.ImageHeight = IEGetLE16(h + 2);
  FProperties.Scheme = csIndexed;
  FProperties.SampleBits = 8;
  FProperties.SampleCount = 1;
  FProperties.PixelBits = 8;
  FProperties.CompressionKind = ckRLE;
  return true;
}

namespace {

// 256 entries take four blocks: 78 in the first, 85 in each of the next two
// and 8 in the fourth; nothing after them is read.
constexpr size_t kPaletteFileBytes = 4 * 512;

// The palette file's first bytes; false unless it is a regular file (not a
// symbolic link, which could name any file, nor a FIFO or a device).
bool ReadPaletteFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
  if (fileName.empty()) return false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Asks the open descriptor, not the name, so the file checked is the file read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.assign(kPaletteFileBytes, 0);
    size_t got = 0;
    // A read may return less than asked, so it repeats until the buffer is full. The end of the
    // file is a success with fewer bytes; a read error gives false.
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return ok;
}

}  // namespace

// Entries of three 16-bit values from offset 40 of the first 512-byte block;
// an entry never spans a block (one starting beyond 506 moves to the next).
TPalette TCUTGraphic::LoadPalette() const {
  TPalette palette;
  std::vector<uint8_t> file;
  if (!ReadPaletteFile(FPaletteFile, file)) {
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(i);
      palette.push_back(TRGBQuad{v, v, v, 0});
    }
    return palette;
  }
  // Bytes beyond the end of a short file read as 0, so its missing entries turn black.
  const auto byteAt = [&](size_t i) -> uint8_t { return i < file.size() ? file[i] : 0; };
  // Bytes 12 and 13 hold the highest index, so 255 means 256 entries; larger values are cut to
  // 256.
  const unsigned count = std::min<unsigned>(256, (byteAt(12) | (byteAt(13) << 8)) + 1u);
  size_t block = 0, offset = 40;
  for (unsigned i = 0; i < count; ++i) {
    // In the first block the last entry starts at 40 + 77 * 6 = 502; the next would start at 508
    // and goes to offset 0 of the following block.
    if (offset > 506) {
      block += 512;
      offset = 0;
    }
    const size_t p = block + offset;
    // Takes the low byte of each value; the file order is red, green, blue, the reverse of
    // TRGBQuad.
    palette.push_back(TRGBQuad{byteAt(p + 4), byteAt(p + 2), byteAt(p), 0});
    offset += 6;
  }
  return palette;
}

void TCUTGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  ReadImageProperties(stream, 0);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  // Rows start at offset 6, but ReadImageProperties has read only four bytes.
  stream.Position(FStreamStart + 6);
  // For 320 x 200 the check below asks for at least 600 + 504 * 2 = 1608 bytes.
  const int64_t available = BytesLeft(stream);
  // A row takes its length, at least two bytes for every 127 pixels (a run)
  // and its end.
  CheckImageSize(width, height, 8, height * 3 + (width * height + 126) / 127 * 2, available, gs::CUTName);
  FProgressArea = TRect{0, 0, static_cast<int32_t>(width), 0};
  StageStart(gs::Transfering);
  FBitmap.SetPixelFormat(pf8bit);
  FBitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  ApplyPalette(LoadPalette());
  const std::vector<uint8_t> data = ReadUpTo(stream, available);
  TCUTRLEDecoder decoder;
  const uint8_t* source = data.data();
  const uint8_t* const end = data.data() + data.size();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = FBitmap.Scanline(y);
    uint8_t* const start = row;
    // Noted before Decode moves source and row on. A last row that is complete exactly at the end
    // of the data is not damage, and neither is a short row with more data after it.
    const bool begun = source < end;
    decoder.Decode(source, row, end - source, width);
    if (!begun || (source == end && row - start < width)) {  // the file ends before this row does
      FDamage = IECodecCutRowsNote(true, y, height, true);
      break;
    }
    RowDone(y, static_cast<int>(height));
  }
  StageEnd();
}

// Leaves the stream position as it found it, whatever the answer.
bool TAutodeskGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= 32) return false;
  uint8_t h[12];
  stream.ReadBuffer(h, 12);
  stream.Position(start);
  return IEGetLE16(h) == 0x9119 && h[10] == 8 && h[11] == 0;
}

bool TAutodeskGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[32];
  // The signature is read on its own so that a stream too short for it gives false.
  if (stream.Read(h, 2) != 2 || IEGetLE16(h) != 0x9119) return false;
  stream.ReadBuffer(h + 2, 30);
  FProperties.Scheme = csIndexed;
  FProperties.ImageWidth = IEGetLE16(h + 2);
  FProperties.ImageHeight = IEGetLE16(h + 4);
  FProperties.SampleBits = 8;
  FProperties.SampleCount = 1;
  FProperties.PixelBits = 8;
  FProperties.CompressionKind = ckNone;
  return true;
}

void TAutodeskGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::AutodeskName);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  // 800 is the 32-byte header plus the 768-byte palette; what remains is pixel data, one byte per
  // pixel.
  CheckImageSize(width, height, 8, width * height, stream.Size() - FStreamStart - 800, gs::AutodeskName);
  stream.Position(FStreamStart + 32);
  StageStart(gs::Transfering);
  uint8_t rgb[768];
  stream.ReadBuffer(rgb, 768);
  TPalette palette(256);
  // Scales 0..63 to 0..252, so full white is 252; the cast keeps only the low 8 bits, so 64 would
  // become 0.
  for (int i = 0; i < 256; ++i)
    palette[i] = TRGBQuad{static_cast<uint8_t>(rgb[3 * i + 2] * 4), static_cast<uint8_t>(rgb[3 * i + 1] * 4),
                          static_cast<uint8_t>(rgb[3 * i] * 4), 0};
  FBitmap.SetPixelFormat(pf8bit);
  FBitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  ApplyPalette(palette);
  // File rows are exactly width bytes with no padding, so each is read straight into its scanline.
  for (int y = 0; y < height; ++y) {
    if (stream.Read(FBitmap.Scanline(y), width) < width) {  // the rest stays as cleared
      FDamage = IECodecCutRowsNote(true, y, height, true);
      break;
    }
    RowDone(y, static_cast<int>(height));
  }
  StageEnd();
}
