/*
 * Finds out a picture's format from its content and returns a numeric file type, 0 when nothing
 * matches. The built-in tests run first in table order, then those of registered formats, and
 * camera raw comes last; the first match wins. Each test starts from the caller's stream position,
 * which is restored afterwards even when a test throws. Detection by file name adds the extension,
 * which can override the content or, on request, veto it. The same code writes and reads the small
 * header, a magic text and a length, that precedes images embedded in streams.
 */
#include "ieimage/io/iedetect.h"

#include <cstring>

#include "ieimage/codecs/dcx.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/codecs/tga.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/layers/ielayers.h"

namespace {

// Reads count bytes at the stream's position and moves back; false when
// fewer came.
bool Peek(TStream& stream, void* buffer, int64_t count) { return IEPeekBytes(stream, buffer, count) == count; }

// The text of the first count bytes up to the first zero byte.
std::string TextUpToZero(const uint8_t* bytes, size_t count) {
  // Without a zero byte the text takes all count bytes, so the result never reads past the buffer.
  const void* zero = std::memchr(bytes, 0, count);
  return std::string(reinterpret_cast<const char*>(bytes),
                     zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : count);
}

// The header's magic as readers take it: its first five bytes up to a zero.
std::string HeaderMagic(const uint8_t* header) { return TextUpToZero(header, 5); }

bool HasHeaderMagic(TStream& stream, int64_t size, const char* magic) {
  uint8_t header[kIEStreamHeaderSize];
  // The size test is a quick rejection based on the whole stream; Peek still catches a stream with
  // too few bytes left after the position.
  return size > kIEStreamHeaderSize && Peek(stream, header, kIEStreamHeaderSize) && HeaderMagic(header) == magic;
}

// Little-endian whatever the machine: the bytes 42 4D give 0x4D42.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t DWord(const uint8_t* p) { return Word(p) | static_cast<uint32_t>(Word(p + 2)) << 16; }

// The content tests in their order; each looks at the stream from the start
// position P (size: the whole stream's size). A codec's test joins with one
// line at its place.
struct TContentTest {
  // A plain function pointer, so the table's lambdas can't capture anything.
  bool (*Test)(TStream& stream, int64_t size);
  int32_t FileType;
};
// Order matters, because the first test that accepts decides. Tests on longer signatures and
// weaker ones are mixed, so a new row placed too early can take files from the rows below it. A
// TIFF recognised as camera raw is refused by the plain TIFF row and so can reach the raw test
// after the table. The JPEG search stands last, after every other test has had its turn.
const TContentTest kContentTests[] = {
    // "DICM" after the preamble makes a DICOM file whatever the preamble
    // holds: it may well begin as a TIFF, a dual-format file.
    {[](TStream& s, int64_t) { return IsDICOMStream(s); }, 28},
    {[](TStream& s, int64_t size) { return HasHeaderMagic(s, size, "JFIF"); }, 3},
    {[](TStream& s, int64_t size) {
       uint8_t b[13];
       return size > 13 && Peek(s, b, 13) && std::memcmp(b, "GIF", 3) == 0;
     },
     2},
    {[](TStream& s, int64_t size) { return HasHeaderMagic(s, size, "PCX2"); }, 4},
    {[](TStream& s, int64_t size) {
       uint8_t b[4];
       return size > 4 && Peek(s, b, 4) && TextUpToZero(b, 4) == "PCX";  // the older header "PCX" 0
     },
     4},
    {[](TStream& s, int64_t size) {
       uint8_t b[14];
       return size > 14 && Peek(s, b, 14) && Word(b) == 0x4D42;  // "BM"
     },
     5},
    {[](TStream& s, int64_t size) {
       uint8_t b[128];
       return size > 128 && Peek(s, b, 128) && b[0] == 0x0A && b[1] <= 5;  // PCX without a header
     },
     4},
    {[](TStream& s, int64_t size) { return HasHeaderMagic(s, size, "TIFF"); }, 1},
    {[](TStream& s, int64_t) { return IsHDPStream(s); }, 29},
    {[](TStream& s, int64_t) { return IsTIFFStream(s) && !IsCameraRawTIFFStream(s); }, 1},
    {[](TStream& s, int64_t size) { return size > 8 && IsPNGStream(s); }, 8},
    {[](TStream& s, int64_t) { return IsICOStream(s); }, 6},
    {[](TStream& s, int64_t) { return IsCURStream(s); }, 7},
    {[](TStream& s, int64_t) { return IsTGAStream(s); }, 11},
    {[](TStream& s, int64_t) { return IsPXMStream(s); }, 12},
    {[](TStream& s, int64_t) { return IsJP2Stream(s); }, 13},
    {[](TStream& s, int64_t) { return IsJ2KStream(s); }, 14},
    {[](TStream& s, int64_t) { return IEIsAVIStream(s); }, 15},
    {[](TStream& s, int64_t) { return IsDCXStream(s); }, 19},
    {[](TStream& s, int64_t) { return IsWMFStream(s); }, 9},
    {[](TStream& s, int64_t) { return IsEMFStream(s); }, 10},
    {[](TStream& s, int64_t) { return IsPSDStream(s); }, 24},
    {[](TStream& s, int64_t) { return IEIsIEVStream(s); }, 25},
    {[](TStream& s, int64_t) { return IEIsLayersStream(s); }, 26},
    {[](TStream& s, int64_t) { return IEIsALLStream(s); }, 27},
    {[](TStream& s, int64_t) { return FindJPEGStart(s, true) >= 0; }, 3},
};

// The content tests of the registered formats, in registration order.
int32_t TryRegistry(TStream& stream, int64_t start) {
  for (const auto& info : IEFileFormats()) {
    // A format registered without a content test can't be found by content and is passed over.
    if (!info->TryProc) continue;
    // Rewound before each test, since the previous one may have left the stream anywhere.
    stream.Position(start);
    if (info->TryProc(stream, info->FileType)) return info->FileType;
  }
  return 0;
}

int32_t Detect(TStream& stream, int64_t start) {
  const int64_t size = stream.Size();
  for (const TContentTest& test : kContentTests) {
    stream.Position(start);
    if (test.Test(stream, size)) return test.FileType;
  }
  if (const int32_t registered = TryRegistry(stream, start)) return registered;
  stream.Position(start);
  // Camera raw is asked only when both the table and the registered formats have declined.
  return IsRAWStream(stream) ? 20 : 0;
}

}  // namespace

bool IEReadStreamHeader(TStream& stream, std::string& magic, int32_t& length) {
  uint8_t header[kIEStreamHeaderSize];
  // On a short read the function returns with magic and length unchanged. On success the stream
  // stands just behind the header, at the first byte of the data.
  if (stream.Read(header, kIEStreamHeaderSize) != kIEStreamHeaderSize) return false;
  magic = HeaderMagic(header);
  std::memcpy(&length, header + 8, 4);
  return true;
}

// Writes zeros as a placeholder, because the length is known only after the data. The returned
// position must be handed to IEEndStreamHeader.
int64_t IEBeginStreamHeader(TStream& stream) {
  const int64_t start = stream.Position();
  const uint8_t zeros[kIEStreamHeaderSize] = {};
  stream.WriteBuffer(zeros, kIEStreamHeaderSize);
  return start;
}

void IEEndStreamHeader(TStream& stream, int64_t start, const std::string& magic) {
  const int64_t end = stream.Position();
  // Counts the data alone: with 5000 bytes written after the header the length is 5000, wherever
  // the header starts.
  const int64_t length = end - start - kIEStreamHeaderSize;
  // Checked before seeking back, so an oversized image leaves the placeholder zeros in place and
  // the stream at its end.
  if (length > INT32_MAX) throw EWriteError("Image too large for a stream header");
  uint8_t header[kIEStreamHeaderSize] = {};
  // At most 8 bytes are copied, which keeps the magic clear of the length at byte 8. The rest
  // stays zero, so a four-letter magic such as "JFIF" reads back exactly.
  std::memcpy(header, magic.data(), std::min<size_t>(magic.size(), 8));
  const int32_t length32 = static_cast<int32_t>(length);
  std::memcpy(header + 8, &length32, 4);
  stream.Position(start);
  stream.WriteBuffer(header, kIEStreamHeaderSize);
  // Back to the end of the data, so that the caller can go on writing behind it.
  stream.Position(end);
}

int32_t IEDetectStreamFormat(TStream& stream) {
  const int64_t start = stream.Position();
  int32_t result = 0;
  try {
    result = Detect(stream, start);
  } catch (...) {
    result = 0;  // a test that raised (a plug-in's, or a stream error) ends the detection
  }
  // Runs after a failed detection too, so the caller can hand the stream straight to a reader.
  stream.Position(start);
  return result;
}

int32_t IEDetectFileFormat(const std::string& fileName, bool checkExtension) {
  if (fileName.empty() || !IEFileExists(fileName)) return 0;
  int32_t result = 0;
  try {
    // A file that can't be opened counts as unknown: the exception ends in a result of 0.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    result = IEDetectStreamFormat(file);
  } catch (const Exception&) {
    return 0;
  }
  const TIEFileFormatInfo* entry = IEFindFileFormatInfoByExt(IEExtractFileExt(fileName, true));
  // Many camera raw files are built as TIFF, so content of type 1 under a raw extension is
  // reported as raw. This comes before the extension check, which would otherwise see a mismatch.
  if (entry && entry->FileType == 20 && result == 1) return 20;
  // A plug-in format that only writes names no reader: the content decides.
  if (entry && !entry->IsBuiltIn && entry->ReadProc) return entry->FileType;
  // With the check on, PNG content (8) under an extension of built-in type 3 gives 0; with it off
  // the content wins and the result is 8. An unregistered extension also gives 0 here.
  if (checkExtension && result != 0) {
    if (!entry) return 0;
    if (result == 6 || result == 7) return entry->FileType;
    if (entry->FileType != result) return 0;
  }
  return result;
}

bool IELooksLikeText(const uint8_t* head, size_t size) {
  // An empty buffer counts as text, as no byte speaks against it.
  for (size_t i = 0; i < size;) {
    const uint8_t c = head[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    // A UTF-8 sequence: a lead byte and its continuation bytes.
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Refuses other control bytes such as 0, and bytes that can't start a UTF-8 sequence: 0x80 to
    // 0xC1 and 0xF5 upwards.
    if (length == 0) return false;
    // A sequence cut off by the end of the buffer is accepted, since head may be only the start of
    // a file. With E2 82 as the last two bytes, the third is not looked at and the loop ends.
    for (size_t k = 1; k < length; ++k)
      if (i + k < size && (head[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

bool IEIsAVIStream(TStream& stream) {
  uint8_t b[12];
  // Bytes 4 to 7 hold the RIFF chunk size, which differs from file to file and is left out of the
  // comparison.
  return Peek(stream, b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

bool IEIsIEVStream(TStream& stream) {
  uint8_t b[4];
  // The fourth byte must lie between '1' and 'R' in character code, so digits from 1 on and
  // capitals up to R pass.
  return Peek(stream, b, 4) && std::memcmp(b, "IEV", 3) == 0 && b[3] >= '1' && b[3] <= 'R';
}

bool IEIsALLStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t b[4];
  if (!Peek(stream, b, 4)) return false;
  // The first four bytes say where the second part lies; the layers part follows them directly. A
  // value with the top bit set turns negative here and is refused below.
  const int32_t offset = static_cast<int32_t>(DWord(b));
  if (offset < 0 || offset > stream.Size()) return false;
  stream.Position(start + 4);
  bool result = IEIsLayersStream(stream);
  // Both parts must be recognised. The second is looked at only when the layers test passed.
  if (result) {
    stream.Position(offset);
    result = IEIsIEVStream(stream);
  }
  stream.Position(start);
  return result;
}

bool IsEMFStream(TStream& stream) {
  uint8_t b[100];
  // The value at byte 40 is the text " EMF" read as a little-endian number. The leading 1 alone
  // would be too common to identify the format.
  return Peek(stream, b, 100) && DWord(b) == 1 && DWord(b + 40) == 0x464D4520;
}

bool IsWMFStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t b[20];
  if (!Peek(stream, b, 20)) return false;
  // 0x9AC6CDD7 marks a placeable metafile, which puts 22 bytes ahead of the standard header;
  // without it the header is expected right at the start.
  stream.Position(DWord(b) == 0x9AC6CDD7 ? start + 22 : start);
  uint8_t h[18];
  const bool read = Peek(stream, h, 18);
  // Peek returns only to the position set above, which may be 22 bytes further on, so the original
  // position is restored before the verdict.
  stream.Position(start);
  return read && Word(h) == 1 && Word(h + 2) == 9 && Word(h + 16) == 0;
}
