// Runs one fuzz target's entry point over every file of the folders given, so
// that kept crashers and seeds replay as plain tests without a fuzzing engine.
//   replay NAME FOLDER...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// replay_targets.inc (written by CMake) holds REPLAY_TARGET(NAME) for every fuzz_NAME.cpp.
#define REPLAY_TARGET(name) extern "C" int replay_##name(const uint8_t* data, size_t size);
#include "replay_targets.inc"
#undef REPLAY_TARGET

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

constexpr Target kTargets[] = {
#define REPLAY_TARGET(name) {#name, replay_##name},
#include "replay_targets.inc"
#undef REPLAY_TARGET
};

}  // namespace

int main(int argc, char** argv) {
  const Target* target = nullptr;
  for (const Target& t : kTargets)
    if (argc > 1 && std::strcmp(argv[1], t.name) == 0) target = &t;
  if (!target) {
    std::fprintf(stderr, "usage: replay NAME FOLDER...\n");
    return 2;
  }
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_directory(argv[i], ec)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      target->run(bytes.data(), bytes.size());
      ++count;
    }
  }
  std::printf("replayed %d inputs of %s\n", count, target->name);
  return 0;
}
