// Camera RAW through the I/O object: a DNG by a camera extension, by
// content and by stated type; parameters only; the hand-over to a plug-in
// that took the extension RAW.
#include <gtest/gtest.h>

#include "../codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "../codecs/codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace io_cameraraw_test {

namespace {

using namespace j2kdcm_fixture;
using raw_fixture::kRawSize;
using raw_fixture::MakeDNG;

// Loads one made-up DNG through the I/O object by four routes and compares each bitmap with a
// direct call of ReadRAWStream, then checks that a registered plug-in can take over the RAW
// stream. The format list is shared state, so the second test has to restore the built-in types
// when it is done.
TEST(IOCameraRaw, LoadsByNameContentAndType) {
  const Bytes dng = MakeDNG();
  TempDir dir;
  const std::string name = dir.File("shot.nef"), disguised = dir.File("shot.bin");
  WriteFile(name, dng);
  WriteFile(disguised, dng);
  // The extension .bin says nothing about the type, so the answer 20 has to come from the content.
  EXPECT_EQ(IEDetectFileFormat(disguised, false), 20);

  TIEBitmap want;
  TIOParamsVals wantParams;
  bool aborted = false;
  TIEProgressRecord progress;
  // The direct call reports failure through this flag, which is why it is checked before the
  // bitmap serves as the reference.
  progress.AbortFlag = &aborted;
  TMemoryStream direct(dng);
  ReadRAWStream(direct, want, wantParams, false, progress);
  ASSERT_FALSE(aborted);

  TIEImageIO byName, byContent, fromStream, byType;
  byName.LoadFromFile(name);
  byContent.LoadFromFileAuto(disguised);
  // Each load reads its own stream, so neither depends on where the other stopped.
  TMemoryStream stream(dng), typed(dng);
  fromStream.LoadFromStream(stream);
  byType.LoadFromStreamFormat(typed, 20);
  for (TIEImageIO* io : {&byName, &byContent, &fromStream, &byType}) {
    ASSERT_FALSE(io->Aborting);
    EXPECT_EQ(io->Params.FILETYPE, 20);
    EXPECT_EQ(io->Params.IMAGECOUNT, 1);
    EXPECT_EQ(io->Params.WIDTH, kRawSize - 2);
    EXPECT_TRUE(IESameBitmaps(*io->WorkingBitmap(), want));
  }
  EXPECT_EQ(byName.Params.FILENAME, name);
  EXPECT_EQ(IEGetFileImageCount(name), 1);

  TIEImageIO params;
  params.ReadParamsFromFile(name);
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(params.Params.RAW_CAMERA, "Morvane Test DNG ");
  EXPECT_TRUE(params.WorkingBitmap()->IsEmpty());
}

TEST(IOCameraRaw, APluginThatTookTheExtensionReadsTheStream) {
  // As the program does at start: the built-in type goes, a plug-in
  // registers the extension RAW.
  constexpr int32_t kPlugin = 4200;
  int reads = 0;
  // Has to come before the plug-in is added: with type 20 gone, the RAW load has to find its
  // reader by extension.
  IERemoveFileFormat(20);
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = kPlugin;
  info->Description = "Raw plug-in";
  info->ExtensionList = "RAW;NEF";
  info->ReadProc = [&](TStream&, TIEBitmap& bitmap, TIOParamsVals&, TIEProgressRecord&, bool) {
    ++reads;
    // A size the DNG would not give, so the width check below shows that the bitmap came from the
    // plug-in.
    bitmap.Allocate(3, 2, ie24RGB);
  };
  // Ownership passes to the format list; info is empty from here on.
  IEAddFileFormat(std::move(info));
  TIEImageIO io;
  TMemoryStream stream(MakeDNG());
  io.LoadFromStreamRAW(stream);
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 3);
  EXPECT_EQ(io.Params.FILETYPE, kPlugin);
  IERegisterBuiltinFormats();
}

}  // namespace

}  // namespace io_cameraraw_test
