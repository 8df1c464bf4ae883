// Colour management: with the library's switch on, the readers turn the
// colours of a file with an embedded profile into sRGB as ImageMagick does;
// off, they keep the file's numbers. What is written afterwards holds sRGB
// colours and no longer the file's profile.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/meta/ieicc.h"
#include "tempdir.h"
#include "widegamut.h"

namespace io_colormanagement_test {

namespace {

// The switch as a test wants it, put back afterwards.
class TSwitch {
public:
  explicit TSwitch(bool on) : FOld(IEColorManagementOn) { IEColorManagementOn = on; }
  ~TSwitch() { IEColorManagementOn = FOld; }

private:
  bool FOld;
};

class ColorManagement : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    Wide = std::make_unique<TWideGamut>(Dir.File(""));
  }
  // The first image of the file, loaded with the switch as given.
  std::unique_ptr<TIEImageIO> Load(const std::string& name, bool managed) {
    auto io = std::make_unique<TIEImageIO>();  // the library's set-up has run: it clears the switch
    TSwitch cms(managed);
    io->LoadFromFile(Wide->File(name));
    EXPECT_FALSE(io->Aborting) << name;
    return io;
  }
  TempDir Dir;
  std::unique_ptr<TWideGamut> Wide;
};

}  // namespace

TEST_F(ColorManagement, EmbeddedProfileAppliedOnlyWhenSwitchedOn) {
  for (const char* name : {"wide.jpg", "wide.psd", "wide.tif", "wide.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Wide->Tag("source.ppm", name));
    const TPnm converted = Wide->ToSRGB(name), plain = Wide->Plain(name);
    // The profile matters: ImageMagick's conversion moves the colours far.
    TIEBitmap plainBitmap(plain.Width, plain.Height, ie24RGB);
    for (int y = 0; y < plain.Height; ++y)
      for (int x = 0; x < plain.Width; ++x) {
        const uint8_t* p = &plain.Data[(size_t(y) * plain.Width + x) * 3];
        TRGB c;
        c.r = p[0], c.g = p[1], c.b = p[2];
        plainBitmap.SetPixel_ie24RGB(x, y, c);
      }
    ASSERT_GT(TWideGamut::MaxDifference(plainBitmap, converted), 40);

    auto on = Load(name, true);
    EXPECT_LE(TWideGamut::MaxDifference(*on->WorkingBitmap(), converted), 2);
    ASSERT_TRUE(on->Params.ICC_INPUT && on->Params.ICC_INPUT->IsValid());
    EXPECT_TRUE(on->Params.ICC_INPUT->GetApplied());
    auto off = Load(name, false);
    EXPECT_LE(TWideGamut::MaxDifference(*off->WorkingBitmap(), plain), 1);
    ASSERT_TRUE(off->Params.ICC_INPUT && off->Params.ICC_INPUT->IsValid());
    EXPECT_FALSE(off->Params.ICC_INPUT->GetApplied());
  }
}

// The converted picture is written without the profile it no longer has,
// also from a copy of the record (as a picture taken from a download is
// shown); the outputs read in sRGB as the source did.
TEST_F(ColorManagement, OutputsHoldTheConvertedColoursWithoutTheProfile) {
  ASSERT_TRUE(Wide->Tag("source.ppm", "wide.jpg"));
  const TPnm expected = Wide->ToSRGB("wide.jpg");
  auto loaded = Load("wide.jpg", true);
  for (const char* name : {"out.tif", "out.png", "out.psd", "out.jpg"}) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    io.WorkingBitmap()->Assign(loaded->WorkingBitmap());
    io.Params.Assign(loaded->Params);
    io.Params.JPEG_QUALITY = 100;
    io.Params.JPEG_CROMASUBSAMPLING = 2;  // none
    io.SaveToFile(Wide->File(name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(RunOutput("convert '" + Wide->File(name) + "' icc:- 2>/dev/null | wc -c"), "0\n");
    TIEImageIO back;
    back.LoadFromFile(Wide->File(name));
    // A JPEG adds its own loss, even at quality 100.
    EXPECT_LE(TWideGamut::MaxDifference(*back.WorkingBitmap(), expected), name == std::string("out.jpg") ? 5 : 2);
    EXPECT_LE(TWideGamut::MaxDifference(*back.WorkingBitmap(), Wide->ToSRGB(name)), 1);
  }
}

// Each layer of a document is converted, not only the first one.
TEST_F(ColorManagement, EveryPhotoshopLayerTakesTheProfile) {
  ASSERT_TRUE(Wide->Tag("source.ppm", "wide.psd"));
  const TPnm expected = Wide->ToSRGB("wide.psd");
  TIEImageIO source;
  source.LoadFromFile(Wide->File("source.ppm"));
  ASSERT_FALSE(source.Aborting);
  std::vector<std::unique_ptr<TIELayer>> owned;
  std::vector<TIELayer*> layers;
  for (int i = 0; i < 3; ++i) {
    owned.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
    owned.back()->Bitmap->Assign(source.WorkingBitmap());
    layers.push_back(owned.back().get());
  }
  TIOParamsVals params;
  const std::vector<uint8_t> profile = WideGamutProfileBytes();
  params.GetInputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()));
  TMemoryStream file;
  TIEProgressRecord progress;
  bool aborting = false;
  progress.AbortFlag = &aborting;
  WritePSDStream(file, params, progress, *source.WorkingBitmap(), layers);
  ASSERT_FALSE(aborting);

  TSwitch cms(true);
  TIOParamsVals readParams;
  TIEPSDLayerList read;
  TIEBitmap merged;
  file.Position(0);
  ReadPSDStream(file, &merged, readParams, progress, true, &read);
  ASSERT_FALSE(aborting);
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_LE(TWideGamut::MaxDifference(*read[i]->Bitmap, expected), 2) << "layer " << i;
}

}  // namespace io_colormanagement_test
