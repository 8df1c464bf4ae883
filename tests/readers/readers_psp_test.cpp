// Paint Shop Pro reader: files made from the format's block layout (versions
// 3 and 5), and the .411 thumbnails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "readers/mavica411.h"
#include "readers/psp.h"
#include "readers_fixtures.h"
#include "tempdir.h"

namespace readers_psp_test {

namespace {

using namespace readers_test;

// Builds Paint Shop Pro files in memory and checks what TPSPGraphic makes of them, then does the
// same for the .411 thumbnail decoder. A test fills in a PSPFile, whose Make nests the blocks with
// little-endian numbers, and LoadPSP turns the result into RGB bytes to compare with the source
// picture. Nothing checks the fields against each other, so a damaged file is made by copying a
// good PSPFile and changing one field.
void LE(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The planes are kept unpacked here; Make compresses them as the file's Compression says. A vector
// layer simply has no channels.
struct PSPLayer {
  uint8_t Type;                     // version 3: 0 raster; later: 1 raster, 3 vector
  std::vector<std::pair<uint16_t, Bytes>> Channels;  // channel type, plane bytes
};

struct PSPFile {
  int Version = 5;
  int Width = 0, Height = 0, Depth = 24;
  uint16_t Compression = 0;  // 0 none, 1 run-length, 2 deflate, 3 JPEG
  double Resolution = 72;
  uint8_t Metric = 1;
  bool Greyscale = false;
  Bytes Palette;  // blue, green, red, reserved entries
  std::vector<PSPLayer> Layers;

  // The length leaves out the header itself, which takes 10 bytes, or 14 in version 3, where the
  // length is written twice.
  Bytes Block(uint16_t id, const Bytes& data) const {
    Bytes b{'~', 'B', 'K', 0};
    LE(b, id, 2);
    if (Version == 3) LE(b, static_cast<uint32_t>(data.size()), 4);
    LE(b, static_cast<uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
  // The size counts its own four bytes, so 4 bytes of data give a chunk that says 8.
  Bytes Chunk(const Bytes& data) const {  // a leading chunk size from version 4 on
    if (Version == 3) return data;
    Bytes b;
    LE(b, static_cast<uint32_t>(data.size() + 4), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
  // Schemes 0 and 3 return the plane as it is. For JPEG that is enough, because the test only
  // needs the number in the attributes to be refused.
  Bytes Packed(const Bytes& plane) const {
    if (Compression == 2) {
      uLongf size = compressBound(plane.size());
      Bytes out(size);
      compress(out.data(), &size, plane.data(), plane.size());
      out.resize(size);
      return out;
    }
    if (Compression == 1) {
      Bytes out;
      for (size_t i = 0; i < plane.size();) {
        size_t run = 1;
        while (i + run < plane.size() && run < 127 && plane[i + run] == plane[i]) ++run;
        // A count above 128 repeats the next byte count - 128 times, so five nines become 133, 9.
        // The limit of 127 keeps the count within a byte (255 at most).
        if (run >= 3) {
          out.push_back(static_cast<uint8_t>(128 + run));
          out.push_back(plane[i]);
          i += run;
        } else {
          // Anything else goes out as a plain count and one or two bytes, which may take the start
          // of a run with it: 1, 5, 5, 5, 5 becomes 2, 1, 5 and then 131, 5.
          const size_t k = std::min<size_t>(127, plane.size() - i);
          const size_t n = std::min<size_t>(k, 2);
          out.push_back(static_cast<uint8_t>(n));
          out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(i),
                     plane.begin() + static_cast<std::ptrdiff_t>(i + n));
          i += n;
        }
      }
      return out;
    }
    return plane;
  }
  // Every block's length comes before its data, so the inner blocks are finished first: channels
  // go into their layer, layers into the layer block, and that into the file after the attributes
  // and the palette.
  Bytes Make() const {
    Bytes f(32, 0);
    std::memcpy(f.data(), "Paint Shop Pro Image File\n\x1a", 27);
    LE(f, static_cast<uint32_t>(Version), 2);
    LE(f, 0, 2);
    Bytes a;
    LE(a, static_cast<uint32_t>(Width), 4);
    LE(a, static_cast<uint32_t>(Height), 4);
    uint8_t res[8];
    // The double is copied as it lies in memory, which is the file's byte order on a little-endian
    // machine.
    std::memcpy(res, &Resolution, 8);
    a.insert(a.end(), res, res + 8);
    a.push_back(Metric);
    LE(a, Compression, 2);
    LE(a, static_cast<uint32_t>(Depth), 2);
    LE(a, 1, 2);
    LE(a, Depth == 24 ? 1u << 24 : 1u << Depth, 4);
    a.push_back(Greyscale ? 1 : 0);
    LE(a, 0, 4);
    LE(a, 0, 4);
    LE(a, static_cast<uint32_t>(Layers.size()), 2);
    LE(a, 0, 4);
    Bytes file = f;
    const Bytes attributes = Block(0, Chunk(a));
    file.insert(file.end(), attributes.begin(), attributes.end());
    if (!Palette.empty()) {
      Bytes p;
      LE(p, static_cast<uint32_t>(Palette.size() / 4), 4);
      // From version 4 on a chunk size of 8 comes first, covering itself and the entry count; the
      // entries follow outside it. Version 3 has the count alone.
      Bytes data = Version == 3 ? p : Bytes{};
      if (Version != 3) {
        LE(data, 8, 4);
        data.insert(data.end(), p.begin(), p.end());
      }
      data.insert(data.end(), Palette.begin(), Palette.end());
      const Bytes block = Block(2, data);
      file.insert(file.end(), block.begin(), block.end());
    }
    Bytes layers;
    for (const PSPLayer& layer : Layers) {
      Bytes info(115, 0);
      info[0] = layer.Type;
      Bytes l;
      if (Version == 3) {
        l.resize(256, 0);
        l.insert(l.end(), info.begin(), info.end());
        LE(l, 1, 2);
        LE(l, static_cast<uint32_t>(layer.Channels.size()), 2);
      } else {
        Bytes chunk;
        LE(chunk, 4, 2);
        chunk.insert(chunk.end(), {'n', 'a', 'm', 'e'});
        chunk.insert(chunk.end(), info.begin(), info.end());
        l = Chunk(chunk);
        Bytes bitmap;
        LE(bitmap, 1, 2);
        LE(bitmap, static_cast<uint32_t>(layer.Channels.size()), 2);
        const Bytes b = Chunk(bitmap);
        l.insert(l.end(), b.begin(), b.end());
      }
      for (const auto& [type, plane] : layer.Channels) {
        const Bytes packed = Packed(plane);
        Bytes c;
        // Packed size first, then unpacked size. The chunk made of these fields covers only them,
        // 12 bytes and its own 4; the packed plane follows it but still counts in the block's
        // length.
        LE(c, static_cast<uint32_t>(packed.size()), 4);
        LE(c, static_cast<uint32_t>(plane.size()), 4);
        LE(c, 0, 2);
        LE(c, type, 2);
        Bytes data = Chunk(c);
        data.insert(data.end(), packed.begin(), packed.end());
        const Bytes block = Block(5, data);
        l.insert(l.end(), block.begin(), block.end());
      }
      const Bytes block = Block(4, l);
      layers.insert(layers.end(), block.begin(), block.end());
    }
    const Bytes start = Block(3, layers);
    file.insert(file.end(), start.begin(), start.end());
    return file;
  }
};

// The planes of a picture: red, green, blue (or the one plane of n = 1).
std::vector<std::pair<uint16_t, Bytes>> Planes(const Picture& p) {
  std::vector<std::pair<uint16_t, Bytes>> planes;
  for (int c = 0; c < p.N; ++c) {
    Bytes plane;
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) plane.push_back(p.At(x, y, c));
    // A single plane gets channel type 0, while red, green and blue get 1, 2 and 3, the types by
    // which the reader can tell them apart.
    planes.push_back({static_cast<uint16_t>(p.N == 1 ? 0 : c + 1), plane});
  }
  return planes;
}

Bytes LoadPSP(const Bytes& file, TPSPGraphic& graphic) {
  TMemoryStream stream(file);
  graphic.LoadFromStream(stream);
  TBitmap b;
  graphic.AssignTo(b);
  return BitmapRGB(b);
}

TEST(PSPReader, VersionsThreeAndFiveOfTheSamePictureLoadAlikeInEachCompression) {
  const Picture p = Pattern(7, 5, 3);
  for (int version : {3, 5})
    for (uint16_t compression : {0, 1, 2}) {
      // The trace is a number: 52 means version 5 with deflate.
      SCOPED_TRACE(version * 10 + compression);
      PSPFile f;
      f.Version = version;
      f.Width = p.W;
      f.Height = p.H;
      f.Compression = compression;
      // A vector layer first: the raster layer after it is loaded.
      if (version == 5) f.Layers.push_back({3, {}});
      f.Layers.push_back({static_cast<uint8_t>(version == 3 ? 0 : 1), Planes(p)});
      TPSPGraphic graphic;
      EXPECT_EQ(LoadPSP(f.Make(), graphic), p.Data);
      EXPECT_EQ(graphic.ImageProperties().FormatVersion, static_cast<uint32_t>(version));
    }
}

TEST(PSPReader, PaletteAndPackedDepths) {
  for (int depth : {1, 4, 8})
    for (int width : {6, 7}) {
      SCOPED_TRACE(depth * 100 + width);
      const int colours = 1 << depth, height = 3;
      PSPFile f;
      f.Width = width;
      f.Height = height;
      f.Depth = depth;
      f.Compression = 1;
      // Blue rises with the index while red falls, so swapped channels or a wrong index show up in
      // the pixels.
      for (int i = 0; i < colours; ++i) f.Palette.insert(f.Palette.end(), {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i), 0});
      // Rows are padded to whole bytes only: at 4 bits, 6 pixels take 3 bytes and 7 take 4.
      const int rowBytes = (width * depth + 7) / 8;
      Bytes plane(static_cast<size_t>(rowBytes * height), 0);
      Bytes expected;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const int v = (x + 2 * y) % colours;
          // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit 12, so
          // it lands in byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
          plane[static_cast<size_t>(y * rowBytes + x * depth / 8)] |= static_cast<uint8_t>(v << (8 - depth - x * depth % 8));
          expected.insert(expected.end(), {static_cast<uint8_t>(255 - v), 7, static_cast<uint8_t>(v)});
        }
      f.Layers.push_back({1, {{0, plane}}});
      TPSPGraphic graphic;
      EXPECT_EQ(LoadPSP(f.Make(), graphic), expected);
    }
}

TEST(PSPReader, ResolutionPerCentimetreAndFailures) {
  const Picture p = Pattern(2, 2, 3);
  PSPFile f;
  f.Width = 2;
  f.Height = 2;
  // 28.35 dots per centimetre times 2.54 is 72.009 per inch.
  f.Resolution = 28.35;
  f.Metric = 2;
  f.Layers.push_back({1, Planes(p)});
  TPSPGraphic graphic;
  LoadPSP(f.Make(), graphic);
  EXPECT_NEAR(graphic.ImageProperties().DpiX, 72.009, 1e-3);
  EXPECT_EQ(graphic.ImageProperties().DpiY, graphic.ImageProperties().DpiX);

  // A file that loads although it should not yields "loaded", so the comparison fails with a
  // readable text.
  const auto message = [&](const PSPFile& file) {
    try {
      TPSPGraphic g;
      LoadPSP(file.Make(), g);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  PSPFile jpeg = f;
  jpeg.Compression = 3;
  EXPECT_EQ(message(jpeg), "Cannot load image. The compression scheme is not supported for PSP files.");
  PSPFile vectorOnly = f;
  vectorOnly.Layers = {{3, {}}};
  EXPECT_EQ(message(vectorOnly), "Cannot load image. Invalid or unexpected PSP image format.");
  PSPFile twoPlanes = f;
  twoPlanes.Layers = {{1, {Planes(p)[0], Planes(p)[1]}}};
  EXPECT_EQ(message(twoPlanes), "Invalid color format in PSP file.");
  PSPFile depth = f;
  depth.Depth = 16;
  EXPECT_EQ(message(depth), "Invalid color format in PSP file.");
  PSPFile shortPlane = f;
  // A 2 x 2 plane needs 4 bytes; the red one has 3.
  shortPlane.Layers = {{1, {{1, Bytes(3)}, {2, Bytes(4)}, {3, Bytes(4)}}}};
  EXPECT_EQ(message(shortPlane), "Invalid color format in PSP file.");
  PSPFile broken = f;
  broken.Compression = 2;
  // Make writes nothing after the last channel's data, so the place can be counted from the end:
  // the last 4 bytes are zlib's checksum, and the sixth from the end lies just before them in the
  // compressed data.
  Bytes bytes = broken.Make();
  bytes[bytes.size() - 6] ^= 0xFF;  // inside the last channel's deflate data
  TMemoryStream stream(bytes);
  TPSPGraphic g;
  EXPECT_THROW(g.LoadFromStream(stream), Exception);
  TMemoryStream notPSP(Bytes(100, 'x'));
  EXPECT_FALSE(g.CanLoadStream(notPSP));
  TMemoryStream good(f.Make());
  EXPECT_TRUE(g.CanLoadStream(good));
}

TEST(Mavica411, GroupsConvertAsTheFormulasSay) {
  // Six bytes hold four pixels, four brightness values and two colour values they share, so 64 x
  // 48 pixels take 3072 / 4 * 6 = 4608 bytes. Filled with 0x80 the picture is mid gray.
  Bytes file(4608, 0x80);
  // The first group has only its last colour value off centre, which pulls green down by about
  // 0.714 * 127, from 255 to 164, and leaves red clipped at 255. In the second both lie 128 below
  // centre, so green rises to 135 while red and blue clip at 0.
  const Bytes groups[] = {{255, 255, 255, 255, 128, 255}, {0, 0, 0, 0, 0, 0}};
  std::memcpy(file.data() + 6, groups[0].data(), 6);
  std::memcpy(file.data() + 12, groups[1].data(), 6);
  const auto bitmap = DecodeMavica411(file.data(), file.size());
  ASSERT_EQ(bitmap->Width(), 64);
  ASSERT_EQ(bitmap->Height(), 48);
  const uint8_t* row = bitmap->Scanline(0);
  EXPECT_EQ(Bytes(row, row + 3), (Bytes{128, 128, 128}));             // blue, green, red
  EXPECT_EQ(Bytes(row + 12, row + 15), (Bytes{255, 164, 255}));       // pixel 4
  EXPECT_EQ(Bytes(row + 24, row + 27), (Bytes{0, 135, 0}));           // pixel 8
  // A short file: the rest stays white; a missing file is all white.
  const auto cut = DecodeMavica411(file.data(), 100);
  EXPECT_EQ(cut->Scanline(47)[0], 255);
  EXPECT_EQ(LoadMavica411("/nonexistent/x.411")->Scanline(10)[30], 255);
  // A file shorter than the picture says what it kept; a whole one nothing.
  TempDir dir;
  // Starting from "x" shows that loading a whole file clears the text rather than leaving it
  // alone.
  std::string damage = "x";
  WriteBytes(dir.File("whole.411"), file);
  LoadMavica411(dir.File("whole.411"), &damage);
  EXPECT_EQ(damage, "");
  // A row takes 96 bytes, so this keeps 20 rows and part of the next, which the message does not
  // count as read.
  WriteBytes(dir.File("cut.411"), Bytes(file.begin(), file.begin() + 96 * 20 + 50));
  EXPECT_EQ(LoadMavica411(dir.File("cut.411"), &damage)->Scanline(47)[0], 255);
  EXPECT_EQ(damage, "the file ends before its picture does; rows 1 to 20 of 48 were read, the rest is blank");
}

}  // namespace

}  // namespace readers_psp_test
