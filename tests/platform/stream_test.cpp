#include <gtest/gtest.h>

#include <filesystem>

#include "platform/stream.h"

TEST(MemoryStream, WriteSeekRead) {
  TMemoryStream s;
  const char text[] = "hello world";
  EXPECT_EQ(s.Write(text, 11), 11);
  EXPECT_EQ(s.Size(), 11);
  s.Position(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Seek(-5, soEnd), 6);
  EXPECT_THROW(s.ReadBuffer(buf, 6), EReadError);
}

TEST(FileStream, OpenErrorsNameTheFile) {
  try {
    TFileStream f("/nonexistent/dir/x.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \"/nonexistent/dir/x.bin\". "), std::string::npos);
  }
  EXPECT_THROW(TFileStream("/nonexistent/dir/x.bin", fmCreate), EFCreateError);
}

TEST(FileStream, AtomicWriteReplacesTarget) {
  auto dir = std::filesystem::temp_directory_path() / "mvn_stream_test";
  std::filesystem::create_directories(dir);
  auto file = (dir / "a.bin").string();
  const uint8_t one[] = {1, 2, 3};
  WriteFileBytesAtomic(file, one, 3);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({1, 2, 3}));
  const uint8_t two[] = {9};
  WriteFileBytesAtomic(file, two, 1);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({9}));
  std::filesystem::remove_all(dir);
}
