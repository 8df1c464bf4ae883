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


int main(int argc, char** argv) {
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
    std::fprintf(stderr,
                 "usage: peak_tool --make=KIND FILE SIDE | peak_tool --craft=NAME FILE | peak_tool FILE [WARMUP]\n");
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
