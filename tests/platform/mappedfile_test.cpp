// A mapped file's bytes as the file holds them; a file cut short underneath
// reads as zeros past its new end and is reported, never ends the process.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/mappedfile.h"
#include "tempdir.h"

namespace mappedfile_test {

namespace {

struct TFile {
  explicit TFile(const std::string& path, int64_t size) {
    Handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(::write(Handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~TFile() { ::close(Handle); }
  int Handle = -1;
};

}  // namespace

TEST(MappedFile, HoldsTheFileAndRefusesWhatItCannotMap) {
  TempDir dir;
  const TFile file(dir.File("a"), 10000);
  const TMappedFile whole(file.Handle, 10000), part(file.Handle, 3);
  ASSERT_NE(whole.Data(), nullptr);
  EXPECT_EQ(whole.Length(), 10000);
  EXPECT_EQ(whole.Data()[0], 1);
  EXPECT_EQ(whole.Data()[9999], static_cast<uint8_t>(9999 * 7 + 1));
  ASSERT_NE(part.Data(), nullptr);
  EXPECT_FALSE(whole.Cut());

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  for (const auto& [handle, length] : {std::pair{file.Handle, int64_t{10001}}, std::pair{file.Handle, int64_t{0}},
                                       std::pair{pipeEnds[0], int64_t{1}}, std::pair{-1, int64_t{1}}}) {
    const TMappedFile refused(handle, length);
    EXPECT_EQ(refused.Data(), nullptr) << handle << " " << length;
    EXPECT_FALSE(refused.Cut());
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

// Cut to a page and a half while mapped: the first page and a half read as
// before, everything after as zeros, on several threads at once; a second
// mapping of another file is not marked.
TEST(MappedFile, AFileCutUnderneathReadsAsZerosAndIsReported) {
  TempDir dir;
  const int64_t page = ::sysconf(_SC_PAGESIZE), size = 64 * page, kept = page + page / 2;
  const TFile file(dir.File("a"), size), other(dir.File("b"), size);
  const TMappedFile beside(other.Handle, size);
  {
    const TMappedFile map(file.Handle, size);
    ASSERT_NE(map.Data(), nullptr);
    ASSERT_EQ(::ftruncate(file.Handle, kept), 0);
    std::atomic<int64_t> nonZero{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] {
        int64_t count = 0;
        for (int64_t i = kept + t; i < size; i += 4) count += map.Data()[i] != 0;
        nonZero += count;
      });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(nonZero.load(), 0);
    EXPECT_EQ(map.Data()[kept - 1], static_cast<uint8_t>((kept - 1) * 7 + 1));
    EXPECT_TRUE(map.Cut());
    EXPECT_EQ(beside.Data()[size - 1], static_cast<uint8_t>((size - 1) * 7 + 1));
    EXPECT_FALSE(beside.Cut());
  }
  // The mapping's place, taken again, starts unmarked.
  const TMappedFile again(other.Handle, size);
  EXPECT_FALSE(again.Cut());
}

}  // namespace mappedfile_test
