// Peak memory of the readers (bench/peak_memory.sh): makes small files that
// decode to large images, or crafted ones that declare pictures their data
// cannot fill, and loads one as the command line does, printing what the
// load delivered (or that it failed), the peak resident memory and the time
// it took.
//   peak_tool --make=KIND FILE SIDE   KIND: sgi tiff tiffgray mng cut ps wbmp jbig (SIDE x SIDE pixels)
//   peak_tool --craft=NAME FILE       NAME: gif-apart gif-across jbig-planes jbig-side dng wbmp-empty
//   peak_tool FILE [WARMUP]           one line: file, bytes, bitmap, its MB, peak MB, peak / bitmap,
//                                     seconds; WARMUP, a small file of the kind, is loaded first so
//                                     that what the libraries and plug-ins take once is left out
//   peak_tool --tree MVN FOLDER FILE...  converts each FILE by `MVN FILE --output=FOLDER/NAME.ppm` and
//                                     prints the peak of every process of the run (the decoder host's
//                                     too) beside the 24-bit bitmap of the result and the aim, 1.5 times
//                                     that bitmap (512 MB at least)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "hugeimages.h"
#include "peakmemory.h"
#include "readers/formatlist.h"


namespace {

// WIDTH and HEIGHT of a binary PPM's header; false when it is none.
bool PpmSize(const std::string& name, int64_t& width, int64_t& height) {
  std::ifstream f(name, std::ios::binary);
  std::string magic;
  f >> magic >> width >> height;
  return f && magic == "P6" && width > 0 && height > 0;
}

int MeasureConversions(const std::string& mvn, const std::string& folder, char** files, int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string file = files[i];
    std::string name = file.substr(file.rfind('/') + 1);
    const std::string output = folder + "/" + name + ".ppm";
    std::remove(output.c_str());
    const TTreePeak peak = MeasureProcessTree(mvn, {file, "--output=" + output});
    int64_t width = 0, height = 0;
    if (!peak.Ran || peak.ExitCode != 0 || !PpmSize(output, width, height)) {
      std::printf("%-28s not converted (status %d)\n", name.c_str(), peak.ExitCode);
      ++failed;
      continue;
    }
    const double mb = 1048576.0, bitmap = double(width * height * 3);
    const double aim = std::max(1.5 * bitmap, 512 * mb);
    std::printf("%-28s %6lld x %-6lld bitmap %7.1f MB  mvn %7.1f MB  all %d processes: sum of peaks %7.1f MB, "
                "peak of sum %7.1f MB  sum/bitmap %.2f  aim %7.1f MB %s\n",
                name.c_str(), static_cast<long long>(width), static_cast<long long>(height), bitmap / mb,
                double(peak.Program) / mb, peak.Processes, double(peak.SumOfPeaks) / mb, double(peak.PeakOfSum) / mb,
                double(peak.SumOfPeaks) / bitmap, aim / mb, double(peak.SumOfPeaks) <= aim ? "within" : "OVER");
    std::remove(output.c_str());
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--tree") == 0) return MeasureConversions(argv[2], argv[3], argv + 4, argc - 4);
  const bool make = argc == 4 && std::strncmp(argv[1], "--make=", 7) == 0;
  if (make || (argc == 3 && std::strncmp(argv[1], "--craft=", 8) == 0)) {
    const std::vector<uint8_t> b =
        make ? hugeimages::MakeHugeImage(argv[1] + 7, uint32_t(std::strtoul(argv[3], nullptr, 10)))
             : hugeimages::MakeCraftedInput(argv[1] + 8);
    if (b.empty()) return 2;
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: peak_tool --make=KIND FILE SIDE | peak_tool --craft=NAME FILE | peak_tool FILE [WARMUP]"
                         " | peak_tool --tree MVN FOLDER FILE...\n");
    return 2;
  }
  IEInitialize();
  ReadersStartup();
  if (argc == 3) {
    TIEImageIO io;
    TCommandLineRun run;
    run.Errors = &std::cerr;
    if (!LoadImageForCommandLine(io, argv[2], -1, run)) return 1;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  const int64_t fileBytes = in ? int64_t(in.tellg()) : 0;
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = ProcStatusBytes("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  TIEImageIO io;
  TCommandLineRun run;
  std::ostringstream errors;
  run.Errors = &errors;
  const bool loaded = LoadImageForCommandLine(io, argv[1], -1, run);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t peak = ProcStatusBytes("VmHWM") - before;
  if (!loaded) {
    std::printf("%-24s %9lld bytes  refused%46s peak %7.1f MB  %6.2f s\n", argv[1], static_cast<long long>(fileBytes),
                "", peak / 1048576.0, seconds);
    return 1;
  }
  TIEBitmap& b = *io.WorkingBitmap();
  const int64_t bitmap = b.GetRowLen() * b.GetHeight() +
                         (b.HasAlphaChannel() ? b.GetAlphaChannel()->GetRowLen() * b.GetHeight() : 0);
  std::printf("%-24s %9lld bytes  %6d x %-6d %2d bits  bitmap %7.1f MB  peak %7.1f MB  peak/bitmap %.2f  %6.2f s\n",
              argv[1], static_cast<long long>(fileBytes), b.GetWidth(), b.GetHeight(), b.GetBitCount(),
              bitmap / 1048576.0, peak / 1048576.0, double(peak) / double(std::max<int64_t>(bitmap, 1)), seconds);
  IEFinalize();
  return 0;
}
