// JPEG marker work without decoding: ICC chunks, EXIF block injection and
// lossless transforms (against jpegtran, which must give the same bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs_jpeg_fixture.h"
#include "ieimage/codecs/jpeg/jpegmarkers.h"
#include "ieimage/codecs/jpeg/jpegtransform.h"
#include "ieimage/meta/ieicc.h"

namespace codecs_jpeg_markers_test {

namespace {

using namespace jpeg_fixture;

// Encodes a 32 by 24 picture with default parameters apart from the colour space. The tests below
// count on the default giving SOI directly followed by APP0, since they take that segment's length
// from bytes 4 and 5.
Bytes SmallJPEG(uint8_t colorspace = 2) {
  TIEBitmap picture;
  MakePicture(picture, 32, 24);
  TIOParamsVals params;
  params.JPEG_COLORSPACE = colorspace;
  return Encode(picture, params);
}

// Twelve signature bytes, the zero included, come before the sequence number, which puts the
// number at payload index 12 and the count at 13. Both are cast to a byte. Numbers that make no
// sense, such as 0 of 3 or 4 of 3, are passed through on purpose so that tests can build damaged
// chunks.
Bytes ICCChunk(int sequence, int count, const Bytes& data) {
  Bytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(sequence), uint8_t(count)};
  p.insert(p.end(), data.begin(), data.end());
  return Segment(0xE2, p);
}

Bytes Profile() {
  TIEICC srgb;
  srgb.LoadSRGB();
  return Bytes(srgb.GetRaw(), srgb.GetRaw() + srgb.GetRawLength());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- ICC profile chunks ----------------------------------------------------

TEST(JpegICCChunks, JoinedInSequenceOrder) {
  const Bytes profile = Profile();
  const size_t third = profile.size() / 3;
  const Bytes a(profile.begin(), profile.begin() + std::ptrdiff_t(third));
  const Bytes b(profile.begin() + std::ptrdiff_t(third), profile.begin() + std::ptrdiff_t(2 * third));
  const Bytes c(profile.begin() + std::ptrdiff_t(2 * third), profile.end());
  // An APP2 segment like the ICC ones, with 16 payload bytes and therefore longer than the 14-byte
  // chunk header: the signature has to tell it apart, as the marker code and the length do not.
  const Bytes notICC = Segment(0xE2, {'F', 'P', 'X', 'R', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  struct Case {
    const char* name;
    Bytes segments;
    Bytes expected;
  };
  // In the damaged case numbers 0 and 4 lie outside 1 to 3, the second chunk 3 is a duplicate that
  // loses to the first, and the empty chunk 2 must not take the place of the real one that
  // follows. The last segment ends inside the signature. A gap does not discard the profile: with
  // chunk 2 absent, the expected bytes are a directly followed by c.
  const std::vector<Case> cases = {
      {"in order", Concat({ICCChunk(1, 3, a), ICCChunk(2, 3, b), ICCChunk(3, 3, c)}), profile},
      {"shuffled", Concat({ICCChunk(2, 3, b), notICC, ICCChunk(3, 3, c), ICCChunk(1, 3, a)}), profile},
      {"damaged chunks ignored",
       Concat({ICCChunk(0, 3, c), ICCChunk(4, 3, c), ICCChunk(3, 3, c), ICCChunk(3, 3, a), ICCChunk(1, 3, a),
               ICCChunk(2, 3, {}), ICCChunk(2, 3, b), Segment(0xE2, {'I', 'C', 'C', '_'})}),
       profile},
      {"missing chunk", Concat({ICCChunk(1, 3, a), ICCChunk(3, 3, c)}), Concat({a, c})},
      {"none", notICC, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Two foreign bytes ahead of the JPEG make its start differ from the start of the stream. The
    // reader has to work from the current position, and must return the stream to 2 when it is
    // done.
    Bytes data = {9, 9};
    const Bytes jpeg = InsertAfterSOI(SmallJPEG(), k.segments);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    TMemoryStream stream(data);
    stream.Position(2);
    TIOParamsVals params;
    ReadJPEGMarkers(stream, params);
    EXPECT_EQ(stream.Position(), 2);
    // Either outcome counts as no profile: no object at all, or one with no bytes. The continue
    // keeps the checks below from touching a null ICC_INPUT.
    if (k.expected.empty()) {
      EXPECT_TRUE(!params.ICC_INPUT || params.ICC_INPUT->GetRawLength() == 0);
      continue;
    }
    ASSERT_TRUE(params.ICC_INPUT);
    EXPECT_EQ(Bytes(params.ICC_INPUT->GetRaw(), params.ICC_INPUT->GetRaw() + params.ICC_INPUT->GetRawLength()),
              k.expected);
  }
}

// Chunks kept from a file are written back in chunk order, and exiftool
// joins the same profile from our file.
TEST(JpegICCChunks, WrittenBackInChunkOrder) {
  const Bytes profile = Profile();
  const size_t half = profile.size() / 2;
  const Bytes a(profile.begin(), profile.begin() + std::ptrdiff_t(half)), b(profile.begin() + std::ptrdiff_t(half), profile.end());
  // Chunk 2 stands before chunk 1 here, so a writer that merely repeated the order of the file
  // would give 2, 1 and fail the sequence check.
  const Bytes source = InsertAfterSOI(SmallJPEG(), Concat({ICCChunk(2, 2, b), ICCChunk(1, 2, a)}));
  TIEBitmap bitmap;
  TIOParamsVals params;
  ASSERT_FALSE(Decode(source, bitmap, params).aborted);
  const Bytes file = Encode(bitmap, params);
  std::vector<int> sequence;
  // Index 12 is the sequence byte behind the signature. The source's only APP2 segments are ICC
  // chunks, so the index stays inside the payload.
  for (auto& [code, data] : HeaderSegments(file))
    if (code == 0xE2) sequence.push_back(data[12]);
  EXPECT_EQ(sequence, (std::vector<int>{1, 2}));
  // The order has already been checked at this point; skipping leaves out only the comparison by
  // exiftool.
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  WriteBytes(dir.File("p.jpg"), file);
  const std::string joined = RunOutput("exiftool -b -icc_profile '" + dir.File("p.jpg") + "'");
  EXPECT_EQ(Bytes(joined.begin(), joined.end()), profile);
}

// ---- EXIF block injection --------------------------------------------------

// "Exif", two zero bytes and a little-endian TIFF whose IFD0 holds Make.
Bytes ExifPayload(const std::string& make) {
  // The TIFF offsets count from "II", not from "Exif". IFD0 starts at 8 and takes 2 bytes of entry
  // count, 12 of entry and 4 of next-IFD offset, so the text lies at 8 + 2 + 12 + 4 = 26. Any
  // field added before the text moves that number. "Morvane" has a count of 8 with its final zero,
  // too long for the entry's own 4-byte value field, and is therefore read through the offset.
  Bytes p = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  const uint32_t count = uint32_t(make.size() + 1);
  const Bytes entry = {0x0F, 0x01, 2, 0, uint8_t(count), 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), entry.begin(), entry.end());
  p.insert(p.end(), make.begin(), make.end());
  p.push_back(0);
  return p;
}

// The bytes from the first SOS to the end.
Bytes ScanData(const Bytes& jpeg) {
  // A plain byte search that does not follow segment lengths: an FF DA inside a header payload, as
  // in an embedded thumbnail, would match first. Without any SOS the result is empty.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return Bytes(jpeg.begin() + std::ptrdiff_t(i), jpeg.end());
  return {};
}

// The marker codes ahead of the first scan, in file order. Fill bytes do not show up, because
// HeaderSegments steps over them.
std::vector<uint8_t> Codes(const Bytes& jpeg) {
  std::vector<uint8_t> codes;
  for (auto& [code, data] : HeaderSegments(jpeg)) codes.push_back(code);
  return codes;
}

struct Injected {
  bool ok;
  Bytes out;
};

Injected Inject(const Bytes& source, const Bytes& payload) {
  TMemoryStream in(source), out;
  TIEProgressRecord progress;
  const bool ok = InjectJPEGEXIFBlock(in, out, payload.data(), int64_t(payload.size()), progress);
  return {ok, out.Bytes()};
}

TEST(JpegEXIFInjection, ReplacesOrPlacesTheBlock) {
  const Bytes exif = ExifPayload("Morvane");
  const Bytes old = Segment(0xE1, ExifPayload("Old"));
  const Bytes xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'x'});
  const Bytes jfif = SmallJPEG();  // SOI, APP0, ...
  // The length field sits at bytes 4 and 5 and counts its own two bytes, so the segment ends at 4
  // plus the length: a length of 16 gives 20.
  const size_t app0End = 4 + (size_t(jfif[4]) << 8 | jfif[5]);
  auto afterAPP0 = [&](const Bytes& segments) {
    Bytes b = jfif;
    b.insert(b.begin() + std::ptrdiff_t(app0End), segments.begin(), segments.end());
    return b;
  };
  const Bytes adobe = SmallJPEG(4);  // YCCK: no JFIF, an Adobe APP14 first
  Bytes trailing = afterAPP0(old);
  // Bytes after the end of the image must be carried over as they are. The final lone FF looks
  // like the start of a marker with no code behind it.
  trailing.insert(trailing.end(), {1, 2, 3, 0xFF});
  Bytes fill = jfif;
  // Extra FF bytes before a marker are legal padding. They are not to be taken for a marker code,
  // and the size check below also requires that they stay in the output.
  fill.insert(fill.begin() + std::ptrdiff_t(app0End), {0xFF, 0xFF});
  struct Case {
    const char* name;
    Bytes source;
    std::vector<uint8_t> codes;  // header segments of the result
  };
  const std::vector<Case> cases = {
      {"old EXIF replaced after APP0", afterAPP0(old), {0xE0, 0xE1, 0xDB}},
      {"XMP kept, EXIF behind it", [&] {
         Bytes b = jfif;
         b.erase(b.begin() + 2, b.begin() + std::ptrdiff_t(app0End));
         return InsertAfterSOI(b, xmp);
       }(), {0xE1, 0xE1, 0xDB}},
      {"no APP0 or APP1: right after SOI", adobe, {0xE1, 0xEE, 0xDB}},
      {"trailing bytes", trailing, {0xE0, 0xE1, 0xDB}},
      {"fill bytes", fill, {0xE0, 0xE1, 0xDB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Injected r = Inject(c.source, exif);
    ASSERT_TRUE(r.ok);
    std::vector<uint8_t> codes = Codes(r.out);
    // Only the leading codes are compared, as further header segments follow. The minimum keeps
    // resize from padding a list that is too short with zeros.
    codes.resize(std::min<size_t>(codes.size(), c.codes.size()));
    EXPECT_EQ(codes, c.codes);
    const auto segments = HeaderSegments(r.out);
    int exifBlocks = 0;
    // EXIF and XMP share the code E1; the first payload byte separates them, 'E' against the 'h'
    // of the XMP block.
    for (auto& [code, data] : segments)
      if (code == 0xE1 && data.size() > 4 && data[0] == 'E') {
        ++exifBlocks;
        EXPECT_EQ(data, exif);
      }
    EXPECT_EQ(exifBlocks, 1);
    EXPECT_EQ(ScanData(r.out), ScanData(c.source));  // the compressed data and what follows, unchanged
    // The file grows by the new payload and its 4 bytes of marker and length, less the whole old
    // segment where there was one. For "Morvane" that is 40 + 4 - 40 = 4 bytes when "Old" is
    // replaced, and 44 otherwise.
    EXPECT_EQ(r.out.size(), c.source.size() + exif.size() + 4 - (c.source == afterAPP0(old) || c.source == trailing ? old.size() : 0));
  }
  // An empty payload removes the old block.
  const Injected none = Inject(afterAPP0(old), {});
  EXPECT_TRUE(none.ok);
  // Equality with the file before the insertion shows that the marker and length bytes go too,
  // leaving no empty APP1 behind.
  EXPECT_EQ(none.out, jfif);
  // exiftool reads the injected block.
  if (HaveTool("exiftool")) {
    TempDir dir;
    WriteBytes(dir.File("e.jpg"), Inject(afterAPP0(old), exif).out);
    EXPECT_EQ(RunOutput("exiftool -s -s -s -Make '" + dir.File("e.jpg") + "'"), "Morvane\n");
  }
}

TEST(JpegEXIFInjection, RefusesBrokenStreamsAndLeavesTheDestination) {
  const Bytes exif = ExifPayload("X");
  Bytes broken = SmallJPEG();
  broken.insert(broken.begin() + 2, {0xFF, 0x05});  // no marker has this code
  Bytes cut = SmallJPEG();
  cut.resize(10);  // ends inside the APP0 segment
  // The 16-bit length includes itself, so a payload can have at most 65533 bytes; with 65534 the
  // length would be 65536.
  const Bytes huge(65534, 'E');
  for (const auto& [name, source, payload] : std::vector<std::tuple<const char*, Bytes, Bytes>>{
           {"invalid code", broken, exif}, {"cut in a segment", cut, exif}, {"payload too large", SmallJPEG(), huge},
           {"empty source", {}, exif}}) {
    SCOPED_TRACE(name);
    // The destination already holds data and stands at its end, so a failure noticed halfway
    // through would show up as extra bytes after 1, 2, 3.
    TMemoryStream in(source), out(Bytes{1, 2, 3});
    out.Position(3);
    TIEProgressRecord progress;
    EXPECT_FALSE(InjectJPEGEXIFBlock(in, out, payload.data(), int64_t(payload.size()), progress));
    EXPECT_EQ(out.Bytes(), (Bytes{1, 2, 3}));
  }
}

// ---- lossless transform ----------------------------------------------------

struct JpegTransform : ::testing::Test {
  // A skip in SetUp also keeps the test body from running, so the bodies can use jpegtran and the
  // Go files without asking again.
  void SetUp() override {
    if (!HaveTool("jpegtran")) GTEST_SKIP() << "jpegtran missing";
    if (GoTestData().empty()) GTEST_SKIP() << "Go test data missing";
  }
  // A Go test file with a comment and an XMP-like APP1 after its first segment.
  Bytes Source(const std::string& name) {
    Bytes b = ReadBytes(GoTestData() + "/" + name);
    const size_t first = 4 + (size_t(b[4]) << 8 | b[5]);
    // Two comments with an APP1 between them let the three copy modes give different results, and
    // show whether the markers keep their order.
    const Bytes extra = Concat({Segment(0xFE, {'c', 'o', 'm'}), Segment(0xE1, {'a', 'p', 'p', '1'}),
                                Segment(0xFE, {'t', 'w', 'o'})});
    b.insert(b.begin() + std::ptrdiff_t(first), extra.begin(), extra.end());
    return b;
  }
  TempDir dir;
};

TEST_F(JpegTransform, SameBytesAsJpegtran) {
  struct Case {
    int transform;
    int left, top, right, bottom;
    int copy;
    bool gray;
    std::string options;
  };
  // Right and bottom are inclusive, while -crop takes a size: 5 to 104 is 100 columns and 3 to 62
  // is 60 rows, hence 100x60+5+3. Turns and flips are compared with -trim, which drops partial
  // blocks at edges that cannot be mirrored, so the transform has to do this without being told.
  const std::vector<Case> cases = {
      {jtCut, 5, 3, 104, 62, jcCopyAll, false, "-copy all -crop 100x60+5+3"},
      {jtCut, 17, 9, 149, 102, jcCopyAll, false, "-copy all -crop 133x94+17+9"},
      {jtCut, 9, 17, 30, 40, jcCopyNone, true, "-copy none -grayscale -crop 22x24+9+17"},
      {jtCut, 0, 0, 7, 7, jcCopyComments, false, "-copy comments -crop 8x8+0+0"},
      {jtRotate90, 0, 0, 0, 0, jcCopyAll, false, "-copy all -trim -rotate 90"},
      {jtRotate180, 0, 0, 0, 0, jcCopyComments, false, "-copy comments -trim -rotate 180"},
      {jtRotate270, 0, 0, 0, 0, jcCopyNone, false, "-copy none -trim -rotate 270"},
      {jtHorizFlip, 0, 0, 0, 0, jcCopyAll, false, "-copy all -trim -flip horizontal"},
      {jtVertFlip, 0, 0, 0, 0, jcCopyAll, true, "-copy all -trim -grayscale -flip vertical"},
      {jtTranspose, 0, 0, 0, 0, jcCopyAll, false, "-copy all -trim -transpose"},
      {jtTransverse, 0, 0, 0, 0, jcCopyAll, false, "-copy all -trim -transverse"},
      {jtNone, 0, 0, 0, 0, jcCopyComments, false, "-copy comments"},
  };
  // The rectangle (100, 100)-(299, 199) of a larger picture of our own.
  TIEBitmap picture;
  MakePicture(picture, 320, 240);
  TIOParamsVals params;
  WriteBytes(dir.File("own.jpg"), Encode(picture, params));
  std::vector<Case> own = cases;
  // This rectangle needs the 320 by 240 picture, so it is added to a copy of the list that only
  // "own" runs through.
  own.push_back({jtCut, 100, 100, 299, 199, jcCopyAll, false, "-copy all -crop 200x100+100+100"});
  for (const char* file : {"video-001.q50.420.jpeg", "video-001.q50.444.jpeg", "video-001.q50.422.jpeg", "own"}) {
    const bool ours = std::string(file) == "own";
    WriteBytes(dir.File("src.jpg"), ours ? ReadBytes(dir.File("own.jpg")) : Source(file));
    for (const Case& c : ours ? own : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.options);
      ASSERT_TRUE(Shell("jpegtran " + c.options + " -outfile '" + dir.File("ref.jpg") + "' '" + dir.File("src.jpg") + "'"));
      TMemoryStream in(ReadBytes(dir.File("src.jpg"))), out;
      EXPECT_TRUE(IEJpegLosslessTransformStream(in, out, c.transform, c.gray, c.copy, c.left, c.top, c.right, c.bottom));
      // Whole files are compared, so marker order, tables and entropy coding have to agree with
      // jpegtran as well as the coefficients.
      EXPECT_EQ(out.Bytes(), ReadBytes(dir.File("ref.jpg")));
    }
  }
}

TEST_F(JpegTransform, FileOntoItselfAndFailures) {
  const std::string file = dir.File("self.jpg");
  WriteBytes(file, Source("video-001.q50.420.jpeg"));
  const Bytes original = ReadBytes(file);
  ASSERT_TRUE(Shell("jpegtran -copy all -trim -rotate 90 -outfile '" + dir.File("ref.jpg") + "' '" + file + "'"));
  // Source and destination are one path: the source has to be read before the destination is
  // overwritten. The reference was made from the same file beforehand, since this call replaces
  // it.
  EXPECT_TRUE(IEJpegLosslessTransformFile(file, file, jtRotate90, false, jcCopyAll, 0, 0, 0, 0));
  EXPECT_EQ(ReadBytes(file), ReadBytes(dir.File("ref.jpg")));
  // Failures leave the file as it was.
  WriteBytes(file, original);
  EXPECT_FALSE(IEJpegLosslessTransformFile(file, file, 9, false, jcCopyAll, 0, 0, 0, 0));
  EXPECT_FALSE(IEJpegLosslessTransformFile(file, file, jtCut, false, jcCopyAll, 200, 0, 300, 10));  // outside
  // The destination exists although the source does not, so it must not be emptied before the
  // source has been opened.
  EXPECT_FALSE(IEJpegLosslessTransformFile(dir.File("missing.jpg"), file, jtRotate90, false, jcCopyAll, 0, 0, 0, 0));
  EXPECT_EQ(ReadBytes(file), original);
  // A CMYK file cannot be made gray.
  TMemoryStream cmyk(ReadBytes(GoTestData() + "/video-001.cmyk.jpeg")), out;
  EXPECT_FALSE(IEJpegLosslessTransformStream(cmyk, out, jtRotate90, true, jcCopyAll, 0, 0, 0, 0));
  EXPECT_EQ(out.Size(), 0);
  TMemoryStream garbage(Bytes(500, 7));
  EXPECT_FALSE(IEJpegLosslessTransformStream(garbage, out, jtRotate90, false, jcCopyAll, 0, 0, 0, 0));
}

// With the EXIF update a turned file carries orientation 1 and a thumbnail of
// the result; the camera's tags and the compressed data are those of the
// plain transform. A cut keeps the orientation.
TEST_F(JpegTransform, EXIFUpdatedAfterTheTransform) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TIEBitmap picture;
  MakePicture(picture, 64, 48);
  TIOParamsVals params;
  const std::string file = dir.File("exif.jpg");
  WriteBytes(file, Encode(picture, params));
  // The # makes exiftool take 6 as the raw tag value instead of a description.
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -EXIF:Make=Morvane -EXIF:Orientation#=6 '" + file + "'"));
  auto scanData = [](const Bytes& b) {  // the last scan: the thumbnail has one too
    const Bytes sos = {0xFF, 0xDA};
    // Entropy-coded data writes a zero after each FF byte, so FF DA cannot turn up inside a scan
    // by chance, and the last match is the main picture's scan.
    return Bytes(std::find_end(b.begin(), b.end(), sos.begin(), sos.end()), b.end());
  };
  struct Case {
    int transform;
    const char* orientation;
  };
  for (const Case c : {Case{jtRotate90, "1\n"}, Case{jtCut, "6\n"}}) {
    SCOPED_TRACE(c.transform);
    TMemoryStream in(ReadBytes(file)), plain, updated;
    ASSERT_TRUE(IEJpegLosslessTransformStream(in, plain, c.transform, false, jcCopyAll, 8, 8, 40, 40));
    // The first transform has read from this stream, so it is rewound to give the second the same
    // input.
    in.Position(0);
    ASSERT_TRUE(IEJpegLosslessTransformStream(in, updated, c.transform, false, jcCopyAll, 8, 8, 40, 40, true));
    EXPECT_EQ(scanData(updated.Bytes()), scanData(plain.Bytes()));
    WriteBytes(dir.File("out.jpg"), updated.Bytes());
    // With -n the orientation is printed as a number, which the expected "1" and "6" rely on; the
    // values come out in the order the tags are asked for.
    EXPECT_EQ(RunOutput("exiftool -s -s -s -n -EXIF:Make -EXIF:Orientation '" + dir.File("out.jpg") + "'"),
              std::string("Morvane\n") + c.orientation);
    EXPECT_FALSE(RunOutput("exiftool -b -ThumbnailImage '" + dir.File("out.jpg") + "'").empty());
  }
}

}  // namespace

}  // namespace codecs_jpeg_markers_test
