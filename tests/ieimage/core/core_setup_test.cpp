// Library set-up: nesting, globals, tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ieimage/core/iesetup.h"

namespace core_setup_test {

// The first set-up of the process resets the globals a caller changed; a
// nested one leaves them. The globals are put back as they were whatever
// ran before, so that later tests in the same process see the library's
// values (a default resolution of 0 would break every save that reads it).
TEST(CoreSetup, NestingAndGlobals) {
  const int base = IEInitializeCount();
  const int savedRed = IEGrayWeightRed, savedDPIX = IEDefaultDPIX, savedDPIY = IEDefaultDPIY;
  if (base == 0) {
    IEGrayWeightRed = 1;  // changed by a caller; restored by the first set-up
    IEDefaultDPIX = 0;
    IEFinalize();  // without a set-up: nothing happens
    EXPECT_EQ(IEInitializeCount(), 0);
  }
  IEInitialize();
  IEInitialize();
  EXPECT_EQ(IEInitializeCount(), base + 2);
  if (base == 0) {
    EXPECT_EQ(IEGrayWeightRed, 21);
    EXPECT_EQ(IEDefaultDPIX, 300);
  } else {
    IEGrayWeightRed = 1;  // a nested set-up leaves what a caller set
    IEInitialize();
    EXPECT_EQ(IEGrayWeightRed, 1);
    IEFinalize();
    IEGrayWeightRed = savedRed;
  }
  IEFinalize();
  EXPECT_EQ(IEInitializeCount(), base + 1);
  EXPECT_EQ(IEGrayWeightRed + IEGrayWeightGreen + IEGrayWeightBlue, 100);
  EXPECT_EQ(IEDefaultDPIX, 300);
  EXPECT_EQ(IEDefaultDPIY, 300);
  EXPECT_EQ(IEDefMinFileSize, -1);
  EXPECT_TRUE(IEAllowSegments);
  EXPECT_TRUE(IEAllowFileFallback);
  IEFinalize();
  EXPECT_EQ(IEInitializeCount(), base);
  if (base == 0) {
    // Back to the values of a process in which nothing ran yet.
    IEGrayWeightRed = 21;
    IEDefaultDPIX = IEDefaultDPIY = 300;
  } else {
    IEGrayWeightRed = savedRed;
    IEDefaultDPIX = savedDPIX;
    IEDefaultDPIY = savedDPIY;
  }
}

TEST(CoreSetup, CosineTable) {
  EXPECT_EQ(IECosineTable[0], 0);
  EXPECT_EQ(IECosineTable[128], 64);
  EXPECT_EQ(IECosineTable[255], 128);
  for (int i = 1; i < 256; ++i) EXPECT_GE(IECosineTable[i], IECosineTable[i - 1]) << i;
}

// The MMX flag answers for this processor, as the kernel lists its features.
TEST(CoreSetup, MMXFlagAnswersForThisProcessor) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool listed = false;
  while (std::getline(cpuinfo, line))
    if (line.rfind("flags", 0) == 0 || line.rfind("Features", 0) == 0) {
      listed = (" " + line + " ").find(" mmx ") != std::string::npos;
      break;
    }
  EXPECT_EQ(IEHasMMX, listed);
}

TEST(CoreSetup, TempFolder) {
  const std::string saved = IETempFolder;
  IETempFolder = "/some/folder";
  EXPECT_EQ(IEGetTempFolder(), "/some/folder");
  IETempFolder.clear();
  const char* env = std::getenv("TMPDIR");
  EXPECT_EQ(IEGetTempFolder(), env && *env ? std::string(env) : std::string("/tmp"));
  IETempFolder = saved;
}

}  // namespace core_setup_test
