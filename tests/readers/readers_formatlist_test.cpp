// The picture registry and the format list.
#include <gtest/gtest.h>

#include "readers/formatlist.h"
#include "readers/platformgraphics.h"

namespace readers_formatlist_test {

namespace {

// Two distinct classes with empty loaders are enough here, since these tests compare class
// references and do not decode a picture.
class TFakeA : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TFakeA";
  void LoadFromStream(TStream&) override {}
};
class TFakeB : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TFakeB";
  void LoadFromStream(TStream&) override {}
};

TEST(PictureRegistry, MostRecentRegistrationWinsAndUnregisteringShowsTheEarlierOne) {
  TPictureRegistry registry;
  const TGraphicClassRef a = GraphicClassOf<TFakeA>(), b = GraphicClassOf<TFakeB>();
  registry.RegisterFileFormat("xyz", "first", a);
  // The leading dot and the capitals are dropped for matching: this entry answers for the same
  // extension as "xyz" above and hides it.
  registry.RegisterFileFormat(".XYZ", "second", b);
  EXPECT_EQ(registry.FindClass("xyz"), b);
  EXPECT_EQ(registry.FindDescription("Xyz"), "second");
  // Only the text after the last dot counts, so ".name" in the middle plays no part.
  EXPECT_EQ(registry.ClassForFile("/tmp/some.name.XyZ"), b);
  registry.UnregisterGraphicClass(b);
  EXPECT_EQ(registry.FindClass("xyz"), a);
  EXPECT_EQ(registry.ClassForFile("noextension"), nullptr);
  // A null from Create becomes an empty string, which fails the comparison.
  EXPECT_STREQ(a->Create() ? a->ClassName : "", "TFakeA");
  EXPECT_THROW(registry.LoadPicture("/tmp/x.unknownext"), EInvalidGraphic);
}

TEST(FormatList, RegisterTwiceReplaceAndUnregister) {
  TPictureRegistry registry;
  TFileFormatList list(registry);
  const TGraphicClassRef a = GraphicClassOf<TFakeA>(), b = GraphicClassOf<TFakeB>();
  // The order of these three calls fixes the indices used below: ppm 0, pgm 1, pbm 2.
  list.RegisterFileFormat("ppm", "Portable map images", "Portable pixel map images", ffRaster, false, a);
  list.RegisterFileFormat("pgm", "", "Portable gray map images", ffRaster, false, a);
  // With both texts empty, the description falls back to the class text given with ppm.
  list.RegisterFileFormat("pbm", "", "", ffRaster, false, a);
  EXPECT_EQ(registry.FindDescription("pbm"), "Portable map images");
  EXPECT_EQ(list.FindExtension("PGM"), 1);
  EXPECT_EQ(list.FindExtension(""), -1);
  try {
    // Without the replace flag a listed extension is refused, even for a different class.
    list.RegisterFileFormat("pbm", "", "", ffRaster, false, b);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Attempt to register pbm twice.");
  }
  // Replace: the extension moves to the other class and keeps its own text.
  list.RegisterFileFormat("pgm", "Other", "", ffRaster, true, b);
  EXPECT_EQ(registry.FindClass("pgm"), b);
  EXPECT_EQ(list.Extension(1).OwnText, "Portable gray map images");
  EXPECT_EQ(registry.FindDescription("pgm"), "Other");  // the call's texts go to the registry
  // Class a began with ppm, pgm and pbm; pgm moved to b, which leaves 2.
  EXPECT_EQ(list.ClassEntry(list.FindGraphicClass(a)).UseCount, 2);
  // One extension alone: the class keeps the others.
  list.UnregisterFileFormat("pbm", a);
  EXPECT_EQ(list.FindExtension("pbm"), -1);
  EXPECT_EQ(list.FindExtension("ppm"), 0);
  EXPECT_EQ(registry.FindClass("ppm"), a);
  // The whole class.
  list.UnregisterFileFormat("", a);
  // An empty extension stands for all that the class still holds, here just ppm, so the class
  // entry goes too.
  EXPECT_EQ(list.FindExtension("ppm"), -1);
  EXPECT_EQ(registry.FindClass("ppm"), nullptr);
  EXPECT_EQ(list.FindGraphicClass(a), -1);
  // The class has already left the list, so a second removal raises instead of passing silently.
  EXPECT_THROW(list.UnregisterFileFormat("", a), EListError);
}

TEST(FormatList, StartupFillsTheProgramsRegistry) {
  ReadersStartup();
  ReadersStartup();  // once only
  // This registry is shared by the whole process, unlike the local ones above, so its formats stay
  // registered for later tests.
  const TPictureRegistry& registry = TPictureRegistry::Instance();
  EXPECT_EQ(registry.FindClass("bmp"), GraphicClassOf<TPlatformBitmapGraphic>());
  EXPECT_EQ(registry.FindDescription("dib"), "Device independant Windows bitmaps");
  EXPECT_EQ(registry.FindDescription("emf"), "Windows enhanced meta files");
  EXPECT_EQ(registry.FindClass("jfif"), GraphicClassOf<TPlatformJPEGGraphic>());
  EXPECT_EQ(registry.FindClass("wbmp"), GraphicClassOf<TWBMPGraphic>());
  // Every row of the list answers in the registry with its class.
  for (const TFileFormatRow& row : GraphicKitFormatRows()) EXPECT_EQ(registry.FindClass(row.Extension), row.Class) << row.Extension;
  // Equal counts also show that the second startup call added no rows.
  EXPECT_EQ(FileFormatList().ExtensionCount(), static_cast<int>(GraphicKitFormatRows().size()));
}

}  // namespace

}  // namespace readers_formatlist_test
