// A block advised to the system's large pages: exactly the whole 2 MiB pages
// inside it are marked for them (the "hg" flag of the process's memory map),
// the memory around it is left as it was.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/largepages.h"

namespace largepages_test {

namespace {

constexpr uintptr_t kMiB = uintptr_t{1} << 20;

// The address ranges within [from, to) of the process's mappings marked for large pages.
std::vector<std::pair<uintptr_t, uintptr_t>> AdvisedRanges(uintptr_t from, uintptr_t to) {
  std::ifstream maps("/proc/self/smaps");
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  uintptr_t start = 0, end = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (start >= from && end <= to && (" " + line + " ").find(" hg ") != std::string::npos)
        ranges.emplace_back(start, end);
    } else if (const size_t dash = line.find('-'); dash != std::string::npos && dash < 17 && line.find(':') > dash) {
      std::istringstream range(line.substr(0, line.find(' ')));
      char sep = 0;
      range >> std::hex >> start >> sep >> end;
    }
  }
  return ranges;
}

}  // namespace

TEST(LargePages, TheWholeLargePagesInsideTheBlockOnly) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "the kernel has no transparent huge pages";
  // 16 MiB of a mapping of our own, from a 2 MiB boundary, and blocks inside them.
  void* mapped = ::mmap(nullptr, 18 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const uintptr_t base = (reinterpret_cast<uintptr_t>(mapped) + 2 * kMiB - 1) & ~(2 * kMiB - 1);
  const struct {
    const char* name;
    uintptr_t offset, size;
    uintptr_t first, end;  // the advised range, as offsets (equal: none)
  } cases[] = {
      {"on the boundaries", 0, 6 * kMiB, 0, 6 * kMiB},
      {"between them", 1 * kMiB + 7, 10 * kMiB, 2 * kMiB, 10 * kMiB},
      {"a large page short", 1 * kMiB, 3 * kMiB - 1, 0, 0},
      {"under a large page", 4 * kMiB, 2 * kMiB - 64, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::madvise(mapped, 18 * kMiB, MADV_NOHUGEPAGE), 0);
    AdviseLargePages(reinterpret_cast<void*>(base + c.offset), c.size);
    const auto advised = AdvisedRanges(base, base + 16 * kMiB);
    if (c.first == c.end) {
      EXPECT_TRUE(advised.empty()) << c.name;
    } else {
      ASSERT_EQ(advised.size(), 1u) << c.name;
      EXPECT_EQ(advised[0].first, base + c.first) << c.name;
      EXPECT_EQ(advised[0].second, base + c.end) << c.name;
    }
  }
  AdviseLargePages(nullptr, 64 * kMiB);  // nothing to advise: no effect
  ::munmap(mapped, 18 * kMiB);
}

}  // namespace largepages_test
