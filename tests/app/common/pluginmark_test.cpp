// The mark of the program's own plug-ins is found wherever it lies in the
// library's file, also across the pieces the file is read in, and nowhere
// else; the plug-ins built beside the program carry it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/common/imageplugins.h"
#include "platform/sysinfo.h"
#include "plugins/kit/pluginkit.h"
#include "tempdir.h"

namespace pluginmark_test {

namespace {

const std::string kMark = MORVANE_OWN_PLUGIN_MARK;

std::string Filler(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>("ELF\x7f MORVANE-OWN"[i % 16]);
  return bytes;
}

TEST(PluginMark, FoundWhereverItLies) {
  constexpr size_t kPiece = 64 << 10;
  const struct {
    const char* name;
    std::string bytes;
    bool marked;
  } cases[] = {
      {"empty", "", false},
      {"mark alone", kMark, true},
      {"at the start", kMark + Filler(3 * kPiece), true},
      {"across the first piece's end", Filler(kPiece - 5) + kMark + Filler(100), true},
      {"ending a piece", Filler(kPiece - kMark.size()) + kMark + Filler(100), true},
      {"beginning the second piece", Filler(kPiece) + kMark, true},
      {"at the end of several pieces", Filler(5 * kPiece + 17) + kMark, true},
      {"all but its last byte", Filler(kPiece - 3) + kMark.substr(0, kMark.size() - 1) + Filler(kPiece), false},
      {"none", Filler(4 * kPiece + 9), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("lib.so");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(IsOwnPluginFile(path), c.marked) << c.name;
  }
  EXPECT_FALSE(IsOwnPluginFile(dir.File("missing.so")));
}

TEST(PluginMark, PluginsBesideTheProgramCarryIt) {
  const std::string folder = SysProgramFolder();
  for (const char* name : {"jbiglib.so", "dcrawlib.so", "imagemagick.so", "hdflib.so"}) {
    const std::string path = folder + name;
    if (!std::ifstream(path)) GTEST_SKIP() << path << " is not built";
    EXPECT_TRUE(IsOwnPluginFile(path)) << path;
  }
}

}  // namespace

}  // namespace pluginmark_test
