/*
 * Checks the descriptors that IEWideFileOpen and IEWideFileCreate return by using them in raw
 * POSIX calls. The fixture gives each test its own temporary folder holding one four-byte file
 * with a non-ASCII name. The tests cover the access each mode grants, rejected modes, and creating
 * versus opening.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/filehandle.h"
#include "platform/stream.h"

namespace filehandle_test {

namespace fs = std::filesystem;

class FileHandleTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mvn_fh_XXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    dir = mkdtemp(tmpl);
    file = (dir / "bild-äöü.bin").string();  // names are UTF-8 bytes
    const uint8_t bytes[] = {1, 2, 3, 4};
    WriteFileBytesAtomic(file, bytes, sizeof bytes);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string file;
};

TEST_F(FileHandleTest, OpenModesGiveTheAskedAccess) {
  struct Case { uint16_t mode; bool canRead, canWrite; };
  // The low hex digit decides the access: 0x02 and 0x42 both read and write.
  const Case cases[] = {
      {0x00, true, false}, {0x01, false, true}, {0x02, true, true},
      {0x10, true, false}, {0x20, true, false}, {0x30, true, false}, {0x42, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const int fd = IEWideFileOpen(file, c.mode);
    ASSERT_GE(fd, 0);
    uint8_t b = 9;
    // On a write-only descriptor pread returns -1, so the comparison yields false.
    EXPECT_EQ(::pread(fd, &b, 1, 0) == 1, c.canRead);
    EXPECT_EQ(::pwrite(fd, "\x01", 1, 0) == 1, c.canWrite);  // same byte: content unchanged
    ::close(fd);
  }
}

TEST_F(FileHandleTest, InvalidModesFailWithoutTouchingTheFile) {
  // The time also exposes a rewrite with identical bytes.
  const auto before = fs::last_write_time(file);
  for (uint16_t mode : {0x03, 0x23, 0x50, 0xF0, 0x13}) {
    SCOPED_TRACE(mode);
    // Cleared so that EINVAL from the previous pass cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(IEWideFileOpen(file, mode), IEInvalidHandle);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({1, 2, 3, 4}));
  EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(FileHandleTest, CreateTruncatesAndOpenNeedsAnExistingFile) {
  const int fd = IEWideFileCreate(file);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  uint8_t b = 0;
  // The write moved the position to 1; pread reads from offset 0 regardless.
  EXPECT_EQ(::pread(fd, &b, 1, 0), 1);  // created for reading and writing
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'x'}));

  EXPECT_EQ(IEWideFileOpen((dir / "missing").string(), 0), IEInvalidHandle);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(IEWideFileOpen(dir.string(), 0), IEInvalidHandle);  // a folder is no file
  EXPECT_EQ(IEWideFileCreate((dir / "no" / "such").string()), IEInvalidHandle);
}

}  // namespace filehandle_test
