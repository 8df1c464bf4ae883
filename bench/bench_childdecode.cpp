// What the decoder host costs a file: the same small files loaded through
// the I/O object with the outside decoders in this process and in a worker
// of the host (platform/childdecoder.h), one after the other as a batch
// loads them, the pixels of both compared. Prints the time per file of each
// and the difference (the goal: under 5 ms), the same for detection by
// content, this machine's own cost of a fork (a trivial child, for
// reference), and ImageMagick's mogrify on the same SVG files in one process.
//   bench_childdecode [FILES]        FILES of each kind (default 60)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "platform/hdphoto.h"
#include "platform/sysinfo.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double Seconds(TClock::time_point since) { return std::chrono::duration<double>(TClock::now() - since).count(); }

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_childdecode: %s\n", why.c_str());
  std::exit(1);
}

void Picture(TIEBitmap& b, int seed) {
  b.Allocate(64, 48, ie24RGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 4 + seed), uint8_t(y * 5), uint8_t(seed * 7)});
}

// The files of one kind, written once.
std::vector<std::string> MakeFiles(const std::string& folder, const std::string& extension, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const std::string name = folder + "/f" + std::to_string(i) + extension;
    names.push_back(name);
    if (fs::exists(name)) continue;
    if (extension == ".svg") {
      std::ofstream(name) << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='64' "
                             "height='48' fill='rgb(" << i * 3 % 256 << ",90,200)'/><circle cx='32' cy='24' r='"
                          << 5 + i % 15 << "' fill='yellow'/></svg>";
      continue;
    }
    TIEImageIO io;
    Picture(*io.WorkingBitmap(), i);
    if (extension == ".wdp") io.Params.HDP_LOSSLESS = true;
    io.SaveToFile(name);
    if (io.Aborting) Fail("cannot write " + name);
  }
  return names;
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> all;
  for (int y = 0; y < b.GetHeight(); ++y)
    all.insert(all.end(), b.GetScanline(y), b.GetScanline(y) + b.GetRowLen());
  return all;
}

// Milliseconds per file: the median and the mean of the second of two
// passes (the first sets up what every file needs once).
struct TPerFile {
  double Median = 0, Mean = 0;
};

TPerFile Measure(const std::vector<std::string>& names, const std::function<void(const std::string&)>& one) {
  std::vector<double> times;
  for (int pass = 0; pass < 2; ++pass) {
    times.clear();
    for (const std::string& name : names) {
      const TClock::time_point start = TClock::now();
      one(name);
      times.push_back(1000 * Seconds(start));
    }
  }
  TPerFile t;
  for (double v : times) t.Mean += v / double(times.size());
  std::sort(times.begin(), times.end());
  t.Median = times[times.size() / 2];
  return t;
}

// Loads every file by its extension (as after detection); its pixels.
TPerFile LoadAll(const std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& pixels) {
  return Measure(names, [&](const std::string& name) {
    if (name == names.front()) pixels.clear();
    TIEImageIO io;
    io.LoadFromFile(name);
    if (io.Aborting || io.WorkingBitmap()->GetWidth() != 64) Fail("cannot read " + name);
    pixels.push_back(Pixels(*io.WorkingBitmap()));
  });
}

TPerFile DetectAll(const std::vector<std::string>& names, int32_t expected) {
  return Measure(names, [&](const std::string& name) {
    if (IEDetectFileFormat(name, false) != expected) Fail("cannot detect " + name);
  });
}

// HD Photo in this process: jxrlib called directly, the rows copied as the
// reader copies them.
TPerFile DecodeHDPhotoHere(const std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& pixels) {
  return Measure(names, [&](const std::string& name) {
    if (name == names.front()) pixels.clear();
    std::ifstream f(name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    THDPhotoImage image;
    std::string error;
    if (!HDPhotoDecode(bytes.data(), bytes.size(), false, int64_t(1) << 28, image, error)) Fail(name + ": " + error);
    TIEBitmap b;
    b.Allocate(image.Width, image.Height, ie24RGB);
    for (int y = 0; y < image.Height; ++y)
      IECopySwapRB(b.GetScanline(y), image.Pixels.data() + 3 * image.Width * y, image.Width);
    pixels.push_back(Pixels(b));
  });
}

double ForkReference() {
  const TClock::time_point start = TClock::now();
  constexpr int kForks = 20;
  for (int i = 0; i < kForks; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
  }
  return 1000 * Seconds(start) / kForks;
}

void Report(const char* what, const TPerFile& here, const TPerFile& child) {
  std::printf("%-26s here %6.2f ms  host %6.2f ms  added %+6.2f ms (median)   mean: here %6.2f  host %6.2f  added %+6.2f\n",
              what, here.Median, child.Median, child.Median - here.Median, here.Mean, child.Mean, child.Mean - here.Mean);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  IEInitialize();
  const std::string folder = SysProgramFolder() + "../bench-work/childdecode";
  fs::create_directories(folder);
  const std::string jbig = SysProgramFolder() + "jbiglib.so", magick = SysProgramFolder() + "imagemagick.so";

  // In this process.
  if (!IEAddExtIOPlugin(jbig) || !IEAddExtIOPlugin(magick)) Fail("the plug-ins are missing beside the program");
  const std::vector<std::string> svg = MakeFiles(folder, ".svg", count), jbg = MakeFiles(folder, ".jbg", count),
                                 wdp = MakeFiles(folder, ".wdp", count);
  const int32_t svgType = IEExtensionToFileType("svg");
  std::vector<std::vector<uint8_t>> svgHere, jbgHere, wdpHere, svgChild, jbgChild, wdpChild;
  const TPerFile svgLoadHere = LoadAll(svg, svgHere), jbgLoadHere = LoadAll(jbg, jbgHere);
  const TPerFile svgDetectHere = DetectAll(svg, svgType), wdpLoadHere = DecodeHDPhotoHere(wdp, wdpHere);
  IEFreeExtIOPlugins();

  // In the decoder host.
  if (!IEAddHostedIOPlugin(jbig) || !IEAddHostedIOPlugin(magick)) Fail("the decoder host cannot be started");
  const TPerFile svgLoadChild = LoadAll(svg, svgChild), jbgLoadChild = LoadAll(jbg, jbgChild);
  const TPerFile svgDetectChild = DetectAll(svg, svgType), wdpLoadChild = LoadAll(wdp, wdpChild);
  if (svgHere != svgChild || jbgHere != jbgChild || wdpHere != wdpChild) Fail("the two ways give other pixels");

  std::printf("%d files of 64 x 48 pixels of each kind, per file; %lld jobs in the host\n", count,
              static_cast<long long>(ChildJobCount()));
  Report("SVG (MagickCore), load", svgLoadHere, svgLoadChild);
  Report("JBIG (jbigkit), load", jbgLoadHere, jbgLoadChild);
  Report("HD Photo (jxrlib), load", wdpLoadHere, wdpLoadChild);
  Report("SVG, detection", svgDetectHere, svgDetectChild);
  std::printf("%-26s %6.2f ms (a trivial child of this process, forked, ended and waited for)\n", "fork on this machine",
              ForkReference());

  // ImageMagick itself on the same files, all in one process.
  const std::string out = folder + "/mogrify";
  fs::create_directories(out);
  const TClock::time_point start = TClock::now();
  const std::string command = "mogrify -path '" + out + "' -format ppm '" + folder + "'/*.svg";
  if (std::system(command.c_str()) != 0 || !fs::exists(out + "/f0.ppm")) {
    std::printf("%-28s not run (ImageMagick's mogrify is missing or failed)\n", "mogrify");
    return 0;
  }
  std::printf("%-28s %7.2f ms/file (one process for all)\n", "mogrify SVG to PPM", 1000 * Seconds(start) / count);
  return 0;
}
