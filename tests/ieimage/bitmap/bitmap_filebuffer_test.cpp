// The temporary file buffer and the temporary names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ieimage/bitmap/iefilebuffer.h"
#include "ieimage/core/iesetup.h"

namespace bitmap_filebuffer_test {

namespace {
// A temporary folder of the test's own as the library's.
class FileBufferOnDisk : public ::testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("morvane-fb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    IETempFolder = folder.string();
  }
  void TearDown() override {
    IETempFolder.clear();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};
class FileBuffer : public FileBufferOnDisk, public ::testing::WithParamInterface<bool> {};  // file (true) or memory
}  // namespace

TEST_P(FileBuffer, BlockProtocol) {
  const bool useFile = GetParam();
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.IsAllocated());
  ASSERT_TRUE(fb.AllocFile("IMG", useFile, 64));
  ASSERT_TRUE(fb.AllocFile("IMG", useFile, 64));  // the first one is closed first
  EXPECT_EQ(fb.IsFile(), useFile);
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // no name left in the folder

  // Write-only mapping: not read; after unmapping the stream holds the bytes.
  uint8_t* w = fb.MapBlock(2, 8, 4);
  std::memcpy(w, "abcd", 4);
  fb.UnmapBlock(w);
  uint8_t* r = fb.MapBlock(1, 8, 4);
  EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);
  // Read-only mapping: changes are not written back.
  r[0] = 'X';
  fb.UnmapBlock(r);
  r = fb.MapBlock(1, 8, 4);
  EXPECT_EQ(r[0], 'a');
  fb.UnmapBlock(r);
  EXPECT_EQ(fb.IndexOfMapped(r), -1);

  // Two mappings of one range are independent; UnmapAll goes newest first, so
  // the oldest is written last and wins.
  uint8_t* older = fb.MapBlock(3, 0, 2);
  uint8_t* newer = fb.MapBlock(3, 0, 2);
  older[0] = 'O';
  newer[0] = 'N';
  EXPECT_EQ(fb.IndexOfMapped(newer), 1);
  fb.UnmapAll();
  r = fb.MapBlock(1, 0, 1);
  EXPECT_EQ(r[0], 'O');
  fb.UnmapBlock(r);

  // Reads outside the stream fail instead of giving stale bytes.
  EXPECT_THROW(fb.MapBlock(1, 62, 4), EReadError);
  uint8_t* tail = fb.MapBlock(2, 62, 4);
  EXPECT_THROW(fb.UnmapBlock(tail), EWriteError);

  // Copies between buffers in pieces, pending writes first.
  TIEFileBuffer other;
  ASSERT_TRUE(other.AllocFile("IMG", !useFile, 64));
  uint8_t* pending = fb.MapBlock(2, 20, 3);
  std::memcpy(pending, "xyz", 3);
  fb.CopyTo(other, 0, 64);
  r = other.MapBlock(1, 8, 4);
  EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);
  other.UnmapBlock(r);
  r = other.MapBlock(1, 20, 3);
  EXPECT_EQ(std::memcmp(r, "xyz", 3), 0);
  other.UnmapBlock(r);
  TIEFileBuffer unallocated;
  fb.CopyTo(unallocated, 0, 64);  // nothing
  fb.Close();
  EXPECT_FALSE(fb.IsAllocated());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_P(FileBuffer, EmptyAndGrowing) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocFile("IMG", GetParam(), 0));
  EXPECT_EQ(fb.GetSize(), 0);
  TIEFileBuffer other;
  ASSERT_TRUE(other.AllocFile("IMG", GetParam(), 0));
  fb.CopyTo(other, 0, 0);
  fb.SetSize(10);
  uint8_t* b = fb.MapBlock(3, 6, 4);
  std::memcpy(b, "1234", 4);
  fb.UnmapBlock(b);
  EXPECT_FALSE(fb.AllocFile("IMG", GetParam(), -1));
}

// A block the folder's free space cannot hold is refused at once with the
// reason, and nothing of it is written (a file buffer's own concern: memory
// has no folder).
TEST_F(FileBufferOnDisk, BlockBeyondTheFreeSpaceIsRefused) {
  const std::filesystem::space_info space = std::filesystem::space(folder);
  const int64_t tooBig = int64_t(space.available) + (int64_t{1} << 40);
  TIETemporaryFileStream s(folder.string(), "IMG");
  try {
    s.SetSize(tooBig);
    FAIL() << "a block larger than the free space was taken";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("free space"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.Size(), 0);
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocFile("IMG", true, tooBig));
  EXPECT_TRUE(fb.AllocFile("IMG", true, 4096));
}

INSTANTIATE_TEST_SUITE_P(Variants, FileBuffer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("File") : std::string("Memory"); });

TEST(TemporaryNames, UniqueNamesAndExclusiveCreation) {
  const auto folder = std::filesystem::temp_directory_path() / ("morvane-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The folder is joined with a separator whether it ends with one or not.
  for (const std::string& f : {folder.string(), folder.string() + "/"}) {
    const std::string name = IEUniqueFileName("ietemp", f);
    // folder/ietemp-XXXXXXXX.tmp with eight upper-case hex digits
    const std::string prefix = folder.string() + "/ietemp-";
    const bool shape = name.size() == prefix.size() + 12 && name.starts_with(prefix) && name.ends_with(".tmp") &&
                       std::all_of(name.end() - 12, name.end() - 4,
                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); });
    EXPECT_TRUE(shape) << name;
  }
  EXPECT_NE(IEUniqueFileName("a", folder.string()), IEUniqueFileName("a", folder.string()));
  IETempFolder = folder.string();
  EXPECT_EQ(std::filesystem::path(IETempFileName()).parent_path(), folder);
  IETempFolder.clear();
  // A named temporary file is made exclusively: an existing name (or a link
  // planted there) is refused, never opened.
  const auto planted = folder / "planted.tmp";
  std::ofstream(planted) << "keep";
  try {
    TIETemporaryFileStream s(planted.string());
    FAIL() << "opened an existing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create " + planted.string());
  }
  std::filesystem::create_symlink(planted, folder / "link.tmp");
  EXPECT_THROW(TIETemporaryFileStream((folder / "link.tmp").string()), EFCreateError);
  std::ifstream in(planted);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  {
    TIETemporaryFileStream fresh((folder / "fresh.tmp").string());
    EXPECT_FALSE(std::filesystem::exists(folder / "fresh.tmp"));  // gone at once
    fresh.WriteBuffer("abc", 3);
    EXPECT_EQ(fresh.Size(), 3);
  }
  EXPECT_THROW(TIETemporaryFileStream("/nonexistent-morvane-folder", "IMG"), EFCreateError);
  std::filesystem::remove_all(folder);
}

}  // namespace bitmap_filebuffer_test
