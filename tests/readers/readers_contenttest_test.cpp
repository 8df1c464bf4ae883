// The content tests of the readers: each knows its own header, refuses the
// others and short streams, and leaves the stream where it found it; files
// of other writers are claimed by their own reader alone, which shows their
// pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "readers/cut.h"
#include "readers/pcd.h"
#include "readers/psd.h"
#include "readers/psp.h"
#include "readers/rla.h"
#include "readers/sgi.h"
#include "readers_fixtures.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_contenttest_test {

namespace {

using namespace readers_test;

Bytes Header(const char* which) {
  const std::string w = which;
  Bytes b(7000, 0);
  if (w == "sgi") b[0] = 0x01, b[1] = 0xDA, b[3] = 1, b[5] = 2;
  if (w == "psd") std::memcpy(b.data(), "8bps\0\1", 6);
  if (w == "rla") b[26] = 0xFF, b[27] = 0xFE, std::memcpy(b.data() + 580, "RGB", 3);
  if (w == "pic") b[0] = 0x19, b[1] = 0x91, b[10] = 8;
  if (w == "pcd") std::memcpy(b.data() + 2048, "PCD", 3);
  if (w == "psp") std::memcpy(b.data(), "paint shop pro image file\0\0\0\0\0\0\0\4", 34);
  return b;
}

TEST(ContentTests, EachReaderKnowsItsOwnHeader) {
  const char* names[] = {"sgi", "psd", "rla", "pic", "pcd", "psp"};
  std::unique_ptr<TGraphicKitGraphic> readers[] = {
      std::make_unique<TSGIGraphic>(), std::make_unique<TPSDGraphic>(), std::make_unique<TRLAGraphic>(),
      std::make_unique<TAutodeskGraphic>(), std::make_unique<TPCDGraphic>(), std::make_unique<TPSPGraphic>()};
  for (size_t r = 0; r < std::size(readers); ++r)
    for (size_t h = 0; h < std::size(names); ++h) {
      SCOPED_TRACE(std::string(names[r]) + " on " + names[h]);
      const Bytes header = Header(names[h]);
      TMemoryStream stream(header);
      EXPECT_EQ(readers[r]->CanLoadStream(stream), r == h);
      EXPECT_EQ(stream.Position(), 0);
      TMemoryStream tiny(Bytes(header.begin(), header.begin() + 20));
      EXPECT_FALSE(readers[r]->CanLoadStream(tiny));
    }
  TMemoryStream any(Header("sgi"));
  EXPECT_FALSE(TCUTGraphic().CanLoadStream(any));
}

// Files written by ImageMagick and an RLA file as its writers lay it out:
// the reader that claims each is its own and no other, and it shows the
// picture's pixels (as ImageMagick reads them, or as written).
TEST(ContentTests, FilesOfOtherWritersAreClaimedByTheirReaderAlone) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const Picture picture = Pattern(23, 9, 3);
  WriteNetpbm(dir.File("p.ppm"), picture);
  ASSERT_TRUE(Succeeds("convert '" + dir.File("p.ppm") + "' '" + dir.File("p.sgi") + "'"));
  ASSERT_TRUE(Succeeds("convert '" + dir.File("p.ppm") + "' '" + dir.File("p.psd") + "'"));
  WriteBytes(dir.File("p.rla"), MakeRLA(picture, true));
  const char* names[] = {"sgi", "psd", "rla", "pic", "pcd", "psp"};
  std::unique_ptr<TGraphicKitGraphic> readers[] = {
      std::make_unique<TSGIGraphic>(), std::make_unique<TPSDGraphic>(), std::make_unique<TRLAGraphic>(),
      std::make_unique<TAutodeskGraphic>(), std::make_unique<TPCDGraphic>(), std::make_unique<TPSPGraphic>()};
  for (const char* file : {"sgi", "psd", "rla"}) {
    SCOPED_TRACE(file);
    const std::string path = dir.File(std::string("p.") + file);
    TGraphicKitGraphic* claimed = nullptr;
    for (size_t r = 0; r < std::size(readers); ++r) {
      TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
      const bool claims = readers[r]->CanLoadStream(stream);
      EXPECT_EQ(claims, names[r] == std::string(file)) << names[r];
      if (claims) claimed = readers[r].get();
    }
    ASSERT_NE(claimed, nullptr);
    claimed->LoadFromFile(path);
    TBitmap shown;
    claimed->AssignTo(shown);
    EXPECT_EQ(BitmapRGB(shown), PictureRGB(picture));
  }
}

}  // namespace

}  // namespace readers_contenttest_test
