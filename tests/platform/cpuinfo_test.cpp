#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/cpuinfo.h"

namespace cpuinfo_test {

namespace fs = std::filesystem;

TEST(CoreCount, CountsCoresNotThreadsAmongTheAllowedCpus) {
  char tmpl[] = "/tmp/mvn_cpu_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  // Four CPUs: 0 and 2 share one core, 1 and 3 another; CPU 4 has no topology.
  const char* siblings[] = {"0,2", "1,3", "0,2", "1,3"};
  for (int i = 0; i < 4; ++i) {
    fs::create_directories(root / ("cpu" + std::to_string(i)) / "topology");
    std::ofstream(root / ("cpu" + std::to_string(i)) / "topology" / "thread_siblings_list") << siblings[i] << "\n";
  }
  fs::create_directories(root / "cpu4");
  EXPECT_EQ(IECountCores(root.string(), {0, 1, 2, 3}), 2);
  EXPECT_EQ(IECountCores(root.string(), {0, 2}), 1);  // affinity limited to one core
  EXPECT_EQ(IECountCores(root.string(), {1, 2}), 2);
  EXPECT_EQ(IECountCores(root.string(), {0, 4}), 0);  // unknown topology
  fs::remove_all(root);
}

TEST(CoreCount, AFailedQueryAnswersOneUntilTheNextSetUp) {
  IEResetCoreCount();
  auto previous = IESetCoreCountQuery([] { return 0; });
  EXPECT_EQ(IEGetCoreCount(), 1);
  IESetCoreCountQuery(previous);
  EXPECT_EQ(IEGetCoreCount(), 1);  // cached
  IEResetCoreCount();
  const int real = IEGetCoreCount();
  EXPECT_GE(real, 1);
  EXPECT_LE(real, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace cpuinfo_test
