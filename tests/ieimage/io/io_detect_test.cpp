// Content detection and the stream header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/layers/ielayers.h"
#include "io_fakecodec.h"

namespace io_detect_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Pads with zeros up to size but never cuts: Text("GIF89a", 14) has 8 zeros behind the signature,
// and a longer text keeps its length.
Bytes Text(const std::string& s, size_t size = 0) {
  Bytes b(s.begin(), s.end());
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// Grows the buffer when the value does not fit, so passing b.size() as the position appends. The
// bytes go in in the machine's own order, which the little-endian headers built here rely on.
void Put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  std::memcpy(b.data() + at, &v, 4);
}

void Put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  std::memcpy(b.data() + at, &v, 2);
}

// A stream header with the given magic, followed by size - 12 data bytes.
Bytes Header(const std::string& magic, size_t size) {
  // The magic is padded with zeros to 8 bytes and the data length follows at 8. Header("JFIF", 13)
  // thus announces 1 byte of data; a size below 12 would wrap round in the subtraction.
  Bytes b = Text(magic, 8);
  Put32(b, 8, static_cast<uint32_t>(size - 12));
  b.resize(size, 0xEE);
  return b;
}

// A metafile header: type 1, 9 words, no parameters.
Bytes WMF(bool placeable) {
  // A placeable metafile has 22 more bytes in front, starting with its key, and the ordinary
  // header moves behind them. The bytes left at zero include the parameter count at offset 16,
  // which a near miss below sets to 1.
  const size_t at = placeable ? 22 : 0;
  Bytes b(at + 40, 0);
  if (placeable) Put32(b, 0, 0x9AC6CDD7);
  Put16(b, at, 1);
  Put16(b, at + 2, 9);
  Put16(b, at + 4, 0x300);
  return b;
}

Bytes EMF() {
  // 108 is both the length of the buffer and the record size stored at 4. The value at 40 reads "
  // EMF" in little-endian order; the near miss keeps these fields but cuts the stream to 60 bytes.
  Bytes b(108, 0);
  Put32(b, 0, 1);
  Put32(b, 4, 108);
  Put32(b, 40, 0x464D4520);
  return b;
}

Bytes LayersStream(int64_t at) {
  TIELayers layers;
  FillGradient(*layers.GetIEBitmap(), 2, 2);
  // The layers are saved at the offset where they will later stand, then cut out, so that anything
  // the writer derives from the stream position fits that place.
  TMemoryStream s;
  s.Size(at);
  s.Position(at);
  layers.SaveLayersToStream(s, -2);
  return Bytes(s.Bytes().begin() + at, s.Bytes().end());
}

// Layers and objects: the offset (absolute in the stream, whose content
// starts at start), the layers, then "IEV" and a version.
Bytes LayersAndObjects(int64_t start, char version) {
  Bytes b(4, 0);
  const Bytes layers = LayersStream(start + 4);
  b.insert(b.end(), layers.begin(), layers.end());
  // Has to run before the objects are appended, while b ends where they will begin. With start 7
  // and layers of L bytes the offset is 7 + 4 + L, counted from the start of the stream and not of
  // the content.
  Put32(b, 0, static_cast<uint32_t>(start + static_cast<int64_t>(b.size())));
  const Bytes objects = Text(std::string("IEV") + version, 16);
  b.insert(b.end(), objects.begin(), objects.end());
  return b;
}

Bytes PCX(uint8_t version, size_t size) {
  Bytes b(size, 0);
  b[0] = 0x0A;
  b[1] = version;
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A little-endian TIFF with one directory holding the given tags (one SHORT
// value each).
Bytes TIFF(std::initializer_list<uint16_t> tags) {
  // Tag 256 is the width and 257 the height, so TIFF({256, 257}) is the smallest directory
  // accepted below and TIFF({256}) its near miss.
  raw_fixture::TiffWriter w;
  raw_fixture::Directory dir;
  for (const uint16_t tag : tags) dir[tag] = raw_fixture::Short({4});
  w.SetFirst(w.AddDirectory(dir));
  return w.data;
}

// A big-endian TIFF header and a directory with width and height.
Bytes BigEndianTIFF() {
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0, 4, 0, 0,
          1, 1, 0, 3, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0};
}

// An icon or cursor directory with one 40-byte image at the given offset,
// followed by a byte of data.
Bytes IconFile(uint16_t type, uint32_t offset = 22, uint8_t reserved = 0, uint32_t size = 40) {
  // 22 bytes are the 6-byte directory header and one 16-byte entry, so offset 22 is the first
  // place where image data may lie and 21 falls inside the entry. The entry announces 40 bytes,
  // yet a single one follows: detection has to accept this and refuse the file once that byte is
  // gone too.
  Bytes b(22, 0);
  Put16(b, 2, type);
  Put16(b, 4, 1);
  b[6] = b[7] = 16;
  b[9] = reserved;
  Put16(b, 10, 1);
  Put16(b, 12, 32);
  Put32(b, 14, size);
  Put32(b, 18, offset);
  b.push_back(0x28);
  return b;
}

// A Targa header: colour-map type, image type, 2 x 2 pixels of the depth.
Bytes TGA(uint8_t mapType, uint8_t type, uint8_t depth, uint16_t width = 2) {
  // The header is 18 bytes long. The 12 bytes behind it are 2 x 2 pixels of 3 bytes and stay the
  // same for other depths, types and widths.
  Bytes b(18, 0);
  b[1] = mapType;
  b[2] = type;
  Put16(b, 12, width);
  Put16(b, 14, 2);
  b[16] = depth;
  b[17] = 0x20;
  b.resize(18 + 12, 0x40);
  return b;
}

// A DCX file: the signature, the page offsets, a 0 entry, 128 page bytes.
Bytes DCX(std::initializer_list<uint32_t> offsets) {
  Bytes b;
  // With one page the signature, its offset and the closing 0 take 12 bytes, so DCX({12}) points
  // exactly at the page. The stream then ends at 12 + 128 = 140, and an offset of 140 is already
  // refused.
  Put32(b, 0, 987654321);
  for (const uint32_t o : offsets) Put32(b, b.size(), o);
  Put32(b, b.size(), 0);
  const Bytes page = PCX(5, 128);
  b.insert(b.end(), page.begin(), page.end());
  return b;
}

// A Photoshop header (big-endian numbers).
Bytes PSD(uint16_t version, uint16_t channels, uint16_t depth, uint16_t mode) {
  // Height and width are 4-byte fields at 14 and 18; put fills their low halves at 16 and 20, and
  // the padding by Text leaves the high halves at zero. The near miss cuts the 26-byte header by
  // one byte.
  Bytes b = Text("8BPS", 26);
  auto put = [&b](size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
  };
  put(4, version);
  put(12, channels);
  put(16, 3);  // height
  put(20, 5);  // width
  put(22, depth);
  put(24, mode);
  b.resize(40, 0);
  return b;
}

// Puts the content at position start, with as many unrelated bytes in front, and detects from
// there. Since the position is checked after each call, tests that go through here also prove that
// it is put back, whether a format was found or not.
int32_t DetectAt(const Bytes& content, int64_t start) {
  TMemoryStream s;
  s.Size(start);
  s.Position(start);
  if (!content.empty()) s.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  s.Position(start);
  const int32_t type = IEDetectStreamFormat(s);
  EXPECT_EQ(s.Position(), start);
  return type;
}

// The plug-in format is registered for each test and taken out again, because the list of formats
// is shared by the whole process and would carry it into other tests.
class Detect : public ::testing::Test {
protected:
  void SetUp() override { FakeCodec::Register(); }
  void TearDown() override { FakeCodec::Unregister(); }
};

}  // namespace

// Each format by a small hand-made header, at the stream's start and behind
// other bytes (the size conditions count the whole stream).
TEST_F(Detect, FormatsByTheirHeaders) {
  struct Case {
    const char* what;
    Bytes content;
    int32_t type;
  };
  Bytes riff = Text("RIFF", 12);
  std::memcpy(riff.data() + 8, "AVI ", 4);
  Bytes bmp = Text("BM", 15);
  const Case cases[] = {
      {"JPEG stream header", Header("JFIF", 13), 3},
      {"JPEG stream header on data that is no JPEG", Header("JFIF", 40), 3},
      {"GIF", Text("GIF89a", 14), 2},
      {"PCX stream header", Header("PCX2", 13), 4},
      {"older PCX header", Text("PCX", 5), 4},
      {"BMP", bmp, 5},
      {"JPEG", Concat({{0xFF, 0xD8, 0xFF, 0xE0}, Bytes(20, 0)}), 3},
      {"JPEG behind other bytes", Concat({Bytes(100, 0), {0xFF, 0xD8, 0xFF, 0xDB}, Bytes(20, 0)}), 3},
      {"PNG", Concat({{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, Bytes(8, 0)}), 8},
      {"TIFF", TIFF({256, 257}), 1},
      {"big-endian TIFF", BigEndianTIFF(), 1},
      {"HD Photo", TIFF({48129, 48256, 48257, 48320, 48321}), 29},
      {"camera RAW in a TIFF container", raw_fixture::MakeDNG(), 20},
      {"DICOM", Concat({Bytes(128, 0), Text("DICM", 40)}), 28},
      {"icon", IconFile(1), 6},
      {"cursor", IconFile(2), 7},
      {"Targa", TGA(0, 2, 24), 11},
      {"colour-mapped run-length Targa", TGA(1, 9, 8), 11},
      {"gray Targa of 1 bit", TGA(0, 3, 1), 11},
      {"PPM", Text("P6\n# comment\n2 2\n255\n", 40), 12},
      {"PBM", Text("P1 3 1 0 1 0\n"), 12},
      {"JPEG 2000 file", Concat({{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}, Bytes(20, 0)}), 13},
      {"JPEG 2000 code stream", Concat({{0xFF, 0x4F, 0xFF, 0x51}, Bytes(40, 0)}), 14},
      {"DCX", DCX({12}), 19},
      {"DCX without pages", DCX({}), 19},
      {"Photoshop", PSD(1, 3, 8, 3), 24},
      {"Photoshop bitmap of 24 channels", PSD(1, 24, 1, 0), 24},
      {"PCX without header", PCX(5, 129), 4},
      {"TIFF stream header", Header("TIFF", 13), 1},
      {"AVI", riff, 15},
      {"placeable WMF", WMF(true), 9},
      {"WMF", WMF(false), 9},
      {"EMF", EMF(), 10},
      {"vector objects", Text("IEV1", 10), 25},
      {"vector objects, last version", Text("IEVR", 10), 25},
      {"layers", LayersStream(0), 26},
      {"plug-in format", Text("FAKE", 20), kFakeType},
      {"nothing known", Bytes(300, 0x11), 0},
      {"empty", Bytes(), 0},
      // Near misses.
      {"header magic with a sixth character", Text("JFIFX", 20), 0},
      {"PCX without header, version 6", PCX(6, 129), 0},
      {"vector objects, version S", Text("IEVS", 10), 0},
      {"vector objects, version 0", Text("IEV0", 10), 0},
      {"RIFF but not AVI", Text("RIFFxxxxWAVE"), 0},
      {"WMF with parameters", [] { Bytes b = WMF(false); Put16(b, 16, 1); return b; }(), 0},
      {"placeable key on a short stream", [] { Bytes b = WMF(true); b.resize(30); return b; }(), 0},
      {"EMF shorter than its header", [] { Bytes b = EMF(); b.resize(60); return b; }(), 0},
      {"TIFF without height", TIFF({256}), 0},
      {"icon without a data byte", [] { Bytes b = IconFile(1); b.pop_back(); return b; }(), 0},
      {"icon data inside its directory", IconFile(1, 21), 0},
      {"icon entry with reserved byte 1", IconFile(1, 22, 1), 0},
      {"icon entry with no data", IconFile(1, 22, 0, 0), 0},
      {"icon of two images with one entry", [] { Bytes b = IconFile(1); Put16(b, 4, 2); return b; }(), 0},
      {"icon directory of type 3", IconFile(3), 0},
      {"Targa of 15 bits", TGA(0, 2, 15), 0},
      {"Targa of type 4", TGA(0, 4, 8), 0},
      {"Targa of colour-map type 2", TGA(2, 1, 8), 0},
      {"Targa of width 0", TGA(0, 2, 24, 0), 0},
      {"Targa header cut", [] { Bytes b = TGA(0, 2, 24); b.resize(17); return b; }(), 0},
      {"PPM of width 0", Text("P6 0 2 255\n", 20), 0},
      {"DCX page beyond the stream", DCX({500}), 0},
      {"DCX page at the stream's end", DCX({12 + 128}), 0},
      {"Photoshop version 2", PSD(2, 3, 8, 3), 0},
      {"Photoshop of 25 channels", PSD(1, 25, 8, 3), 0},
      {"Photoshop of 17 bits", PSD(1, 3, 17, 3), 0},
      {"Photoshop colour mode 10", PSD(1, 3, 8, 10), 0},
      {"Photoshop header cut", [] { Bytes b = PSD(1, 3, 8, 3); b.resize(25); return b; }(), 0},
  };
  // Five bytes in front also make the stream five bytes longer, so a near miss has to fail at both
  // lengths: the EMF cut to 60 bytes counts 65 the second time, still short of its 108-byte
  // header.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DetectAt(c.content, 0), c.type);
    EXPECT_EQ(DetectAt(c.content, 5), c.type);
  }
}

// The lengths used here are those of the bare headers: 12 for a stream header, 13 for GIF, 14 for
// BMP, 128 for PCX and 8 for PNG. Detection wants more than that, so equality fails and one byte
// in front is enough to pass.
TEST_F(Detect, SizeConditionsCountTheWholeStream) {
  // A 12-byte stream header alone is not enough...
  EXPECT_EQ(DetectAt(Header("TIFF", 12), 0), 0);
  EXPECT_EQ(DetectAt(Header("JFIF", 12), 0), 0);
  // ...but it is when bytes before it make the stream longer.
  EXPECT_EQ(DetectAt(Header("TIFF", 12), 1), 1);
  EXPECT_EQ(DetectAt(Text("GIF", 13), 0), 0);
  EXPECT_EQ(DetectAt(Text("BM", 14), 0), 0);
  EXPECT_EQ(DetectAt(PCX(5, 128), 0), 0);
  EXPECT_EQ(DetectAt(PCX(5, 128), 1), 4);
  const Bytes pngSignature = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  EXPECT_EQ(DetectAt(pngSignature, 0), 0);
  EXPECT_EQ(DetectAt(pngSignature, 1), 8);
}

TEST_F(Detect, LayersAndObjects) {
  // The stored offset is absolute, so content built for position 7 must be detected at 7; a reader
  // that counted from the content's start would look 7 bytes too far.
  for (const int64_t start : {0, 7}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(DetectAt(LayersAndObjects(start, '5'), start), 27);
    EXPECT_EQ(DetectAt(LayersAndObjects(start, 'Z'), start), 0);  // objects of an unknown version
    Bytes negative = LayersAndObjects(start, '5');
    // Read as a signed 32-bit number this is -16, an offset before the stream; the next case
    // points about a thousand million bytes past its end.
    Put32(negative, 0, 0xFFFFFFF0);
    EXPECT_EQ(DetectAt(negative, start), 0);
    Bytes beyond = LayersAndObjects(start, '5');
    Put32(beyond, 0, 1 << 30);
    EXPECT_EQ(DetectAt(beyond, start), 0);
  }
  TMemoryStream s;
  const Bytes b = LayersAndObjects(0, '5');
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.Position(0);
  EXPECT_TRUE(IEIsALLStream(s));
  EXPECT_EQ(s.Position(), 0);
}

TEST_F(Detect, RaisingPluginTestEndsWithNothing) {
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = 4200;
  // Moves the position before it throws, so detection must both swallow the exception and restore
  // the position; DetectAt checks that it is 2 again and not 3.
  info->TryProc = [](TStream& s, int32_t) -> bool {
    s.Position(3);
    throw EReadError("broken plug-in");
  };
  IEAddFileFormat(std::move(info));
  EXPECT_EQ(DetectAt(Bytes(50, 0x11), 2), 0);
  EXPECT_EQ(DetectAt(Text("FAKE", 20), 2), kFakeType);  // registered before it: answers first
  // TearDown removes the fake codec but not this format, which would otherwise go on throwing in
  // the tests that follow.
  IERemoveFileFormat(4200);
}

TEST_F(Detect, FilesCombineContentAndExtension) {
  TempDir dir;
  const Bytes layers = LayersStream(0);
  // No TIFF data follows the stream header, just filler bytes; the magic and the length of the
  // stream are enough for detection.
  const Bytes tiff = Header("TIFF", 64);
  PutFile(dir.File("a.lyr"), layers);
  PutFile(dir.File("a.png"), layers);
  PutFile(dir.File("a.fak"), layers);
  PutFile(dir.File("a.noext"), layers);
  PutFile(dir.File("b.raw"), tiff);
  PutFile(dir.File("b.tif"), tiff);
  struct Case {
    const char* name;
    bool check;
    int32_t type;
  };
  const Case cases[] = {
      {"a.lyr", true, 26},     {"a.lyr", false, 26},
      {"a.png", true, 0},      {"a.png", false, 26},    // an extension that contradicts the content
      {"a.fak", true, kFakeType}, {"a.fak", false, kFakeType},  // a plug-in's extension wins
      {"a.noext", true, 0},    {"a.noext", false, 26},
      {"b.raw", true, 20},     {"b.raw", false, 20},    // TIFF content under a camera RAW name
      {"b.tif", true, 1},
      {"missing.lyr", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty name is passed on as an empty path. Joined to the folder it would name the folder
    // itself, which is the separate check after the loop.
    EXPECT_EQ(IEDetectFileFormat(c.name[0] ? dir.File(c.name) : "", c.check), c.type);
  }
  EXPECT_EQ(IEDetectFileFormat(dir.File(""), false), 0);  // a folder
}

TEST(StreamHeader, WrittenAroundDataAndReadBack) {
  TMemoryStream s;
  s.WriteBuffer("xy", 2);
  // Returns where the header starts and moves on by 12 bytes, so the data can be written before
  // its length is known. The caller keeps this position for the closing call.
  const int64_t start = IEBeginStreamHeader(s);
  EXPECT_EQ(start, 2);
  s.WriteBuffer("payload", 7);
  // Goes back to fill in the magic and the data length, 21 - 2 - 12 = 7, then leaves the stream at
  // the end of the data, so that writing can simply go on.
  IEEndStreamHeader(s, start, "PCX2");
  EXPECT_EQ(s.Position(), 2 + 12 + 7);
  s.Position(2);
  std::string magic;
  int32_t length = 0;
  ASSERT_TRUE(IEReadStreamHeader(s, magic, length));
  EXPECT_EQ(magic, "PCX2");
  EXPECT_EQ(length, 7);
  // The reader stops right behind the header, 2 + 12 = 14, where the payload begins.
  EXPECT_EQ(s.Position(), 14);
  // Compared with memcmp because the zero bytes that pad the magic to 8 belong to the format, and
  // a string comparison would stop at the first of them.
  EXPECT_EQ(std::memcmp(s.Bytes().data() + 2, "PCX2\0\0\0\0", 8), 0);
  // Five bytes are left, fewer than the 12 of a header, so reading must report failure instead of
  // raising an exception.
  s.Position(s.Size() - 5);
  EXPECT_FALSE(IEReadStreamHeader(s, magic, length));
}

}  // namespace io_detect_test
