// The plug-in bridge against the test plug-in of this folder (testplugin.c):
// registration, loads, saves and detection through the registry, and the
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "readfile.h"
#include "tempdir.h"

namespace ieplugins_test {

namespace {

const std::string kPlugin = std::string(MORVANE_PLUGIN_DIR) + "/testplugin.so";
const std::string kPluginWithoutTry = std::string(MORVANE_PLUGIN_DIR) + "/testplugin_notry.so";

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void PutLE32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A file of the test format: header, then the rows as given.
std::vector<uint8_t> TestFile(int32_t width, int32_t height, int32_t format, int32_t quality,
                              const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> b = {'T', 'R', 'G', 'B'};
  PutLE32(b, width);
  PutLE32(b, height);
  PutLE32(b, format);
  PutLE32(b, quality);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// Every behaviour of the bridge holds with the library loaded here and with
// the library run in the decoder host.
class PluginTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { IEInitialize(); }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  static bool Hosted() { return GetParam(); }
  static int32_t Register(const std::string& name) {
    return Hosted() ? IEAddHostedIOPlugin(name) : IEAddExtIOPlugin(name);
  }
  TempDir Dir;
};

TEST_P(PluginTest, RegistersEachFormatWithConsecutiveCodes) {
  ASSERT_EQ(Register(kPlugin), 4097);
  struct Row {
    int32_t FileType;
    const char* Description;
    const char* Extensions;
    bool Read, Write;
  };
  for (const Row& row : {Row{4096, "Test raw pixels", "TRGB", true, true},
                         Row{4097, "Test wrapped file", "TWRP;TWR2", true, false}}) {
    SCOPED_TRACE(row.FileType);
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(row.FileType);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Description, row.Description);
    EXPECT_EQ(info->ExtensionList, row.Extensions);
    EXPECT_FALSE(info->IsBuiltIn);
    EXPECT_EQ(static_cast<bool>(info->ReadProc), row.Read);
    EXPECT_EQ(static_cast<bool>(info->TryProc), row.Read);
    EXPECT_EQ(static_cast<bool>(info->WriteProc), row.Write);
  }
  EXPECT_EQ(IEExtensionToFileType(".twr2"), 4097);
  // The first format declares itself re-entrant, the second is serialised
  // (in a worker of the host, each call has a process of its own).
  EXPECT_EQ(IEFindExtIOPlugin(4096)->Lock, nullptr);
  EXPECT_EQ(IEFindExtIOPlugin(4097)->Lock != nullptr, !Hosted());
  EXPECT_EQ(IEFindExtIOPlugin(4097)->Hosted, Hosted());
}

TEST_P(PluginTest, RefusesSecondRegistrationBareNamesAndIncompleteLibraries) {
  // A copy of the same library in another folder counts as registered.
  const std::string copy = Dir.File("testplugin.so");
  std::filesystem::copy_file(kPlugin, copy);
  ASSERT_EQ(Register(kPlugin), 4097);
  EXPECT_TRUE(IEIsExtIOPluginLoaded(copy));
  EXPECT_EQ(Register(copy), 0);
  IEFreeExtIOPlugins();
  EXPECT_EQ(IEFindFileFormatInfo(4096), nullptr);
  EXPECT_EQ(IEExtensionToFileType("TRGB"), 0);

  for (const std::string& name : {std::string("testplugin.so"), std::string("./testplugin.so"),
                                  Dir.File("missing.so"), kPluginWithoutTry}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Register(name), 0);
    EXPECT_EQ(IEFindFileFormatInfo(4096), nullptr);
  }
  // After the list was emptied, codes start again at 4096.
  EXPECT_EQ(Register(copy), 4097);
}

TEST_P(PluginTest, SavesAndLoadsThroughTheLibrary) {
  ASSERT_NE(Register(kPlugin), 0);
  TIEImageIO io;
  TIEBitmap& image = *io.WorkingBitmap();
  image.Allocate(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      image.SetPixel_ie24RGB(x, y, TRGB{uint8_t(10 * x), uint8_t(20 + y), uint8_t(200 - x - 10 * y)});
  io.Params.JPEG_QUALITY = 77;
  const std::string name = Dir.File("a.trgb");
  io.SaveToFile(name);
  ASSERT_FALSE(io.Aborting);

  // Rows from the top, red first; the quality came through get-parameter.
  const auto bytes = ReadWholeFile<std::vector<uint8_t>>(name);
  ASSERT_GT(bytes.size(), 20u + 3 * 3 * 2);
  EXPECT_EQ(std::memcmp(bytes.data(), "TRGB", 4), 0);
  EXPECT_EQ(bytes[12], 5);
  EXPECT_EQ(bytes[16], 77);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 23)), (std::vector<uint8_t>{200, 20, 0}));

  TIEImageIO back;
  back.LoadFromFile(name);
  ASSERT_FALSE(back.Aborting);
  TIEBitmap& loaded = *back.WorkingBitmap();
  ASSERT_EQ(loaded.GetPixelFormat(), ie24RGB);
  ASSERT_EQ(loaded.GetWidth(), 3);
  ASSERT_EQ(loaded.GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(loaded.GetPixel_ie24RGB(x, y), image.GetPixel_ie24RGB(x, y));
  EXPECT_EQ(back.Params.FILETYPE, 4096);
  EXPECT_EQ(back.Params.JPEG_QUALITY, 77);  // set-parameter from the library
  EXPECT_EQ(back.Params.BITSPERSAMPLE, 8);
  EXPECT_EQ(back.Params.SAMPLESPERPIXEL, 3);

  // Detection by content, whatever the extension.
  const std::string renamed = Dir.File("a.bin");
  std::filesystem::copy_file(name, renamed);
  EXPECT_EQ(IEDetectFileFormat(renamed, false), 4096);
}

TEST_P(PluginTest, FailuresOfTheLibraryAbortAndLeaveNoFile) {
  ASSERT_NE(Register(kPlugin), 0);
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(13, 1, ie24RGB);  // the test format cannot store 13 columns
  const std::string name = Dir.File("b.trgb");
  {
    TChildFailureNote note;  // the library's reason reaches whoever asks why
    io.SaveToFile(name);
    EXPECT_EQ(note.Reason(), "the test format holds no 13 columns");
  }
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(std::filesystem::exists(name));

  // Rows cut short, and a header the library does not accept.
  for (const auto& bytes : {TestFile(4, 4, 5, 0, std::vector<uint8_t>(10)),
                            std::vector<uint8_t>{'T', 'R', 'G', 'B', 1}}) {
    WriteBytes(name, bytes);
    TIEImageIO load;
    load.LoadFromFile(name);
    EXPECT_TRUE(load.Aborting);
  }
}

TEST_P(PluginTest, SixteenBitSamplesArriveBigEndian) {
  ASSERT_NE(Register(kPlugin), 0);
  const std::string name = Dir.File("c.trgb");
  WriteBytes(name, TestFile(1, 1, 8, 0, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}));
  TIEImageIO native;
  native.SetNativePixelFormat(true);
  native.LoadFromFile(name);
  ASSERT_FALSE(native.Aborting);
  ASSERT_EQ(native.WorkingBitmap()->GetPixelFormat(), ieRGB48);
  EXPECT_EQ(native.WorkingBitmap()->GetPixel_ieRGB48(0, 0), (TRGB48{0x1234, 0xABCD, 0xFF00}));
  EXPECT_EQ(native.Params.BITSPERSAMPLE, 16);

  TIEImageIO converted;
  converted.LoadFromFile(name);
  ASSERT_FALSE(converted.Aborting);
  ASSERT_EQ(converted.WorkingBitmap()->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(converted.WorkingBitmap()->GetPixel_ie24RGB(0, 0), (TRGB{0xFF, 0xAB, 0x12}));
}

TEST_P(PluginTest, ParametersOnlyLeaveTheBitmap) {
  ASSERT_NE(Register(kPlugin), 0);
  const std::string name = Dir.File("d.trgb");
  WriteBytes(name, TestFile(5, 7, 3, 42, std::vector<uint8_t>(35, 9)));
  TIEImageIO io;
  io.ReadParamsFromFile(name);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.WIDTH, 5);
  EXPECT_EQ(io.Params.HEIGHT, 7);
  EXPECT_EQ(io.Params.BITSPERSAMPLE, 8);
  EXPECT_EQ(io.Params.SAMPLESPERPIXEL, 1);
  EXPECT_EQ(io.Params.JPEG_QUALITY, 42);
  EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
}

TEST_P(PluginTest, EncodedBufferIsReadByContentUnderTheFormatsLock) {
  ASSERT_NE(Register(kPlugin), 0);
  // The wrapped file holds a file of the first format; reading it runs the
  // content tests, the wrapping format's own among them, inside its lock.
  std::vector<uint8_t> bytes = {'T', 'W', 'R', 'P'};
  const std::vector<uint8_t> inner = TestFile(2, 1, 3, 5, {0x40, 0x80});
  bytes.insert(bytes.end(), inner.begin(), inner.end());
  const std::string name = Dir.File("e.twr2");
  WriteBytes(name, bytes);
  TIEImageIO io;
  io.LoadFromFile(name);
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(io.WorkingBitmap()->GetWidth(), 2);
  EXPECT_EQ(io.WorkingBitmap()->GetPixel_ie24RGB(1, 0), (TRGB{0x80, 0x80, 0x80}));
  EXPECT_EQ(io.Params.FILETYPE, 4096);  // the record of the inner load
}

INSTANTIATE_TEST_SUITE_P(HereAndInTheHost, PluginTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hosted" : "Here"; });

}  // namespace

}  // namespace ieplugins_test
