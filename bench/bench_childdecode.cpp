// What the decoder host costs a file: the same small files loaded through
// the I/O object with the outside decoders in this process and in a worker
// of the host (platform/childdecoder.h), one after the other as a batch
// loads them, the pixels of both compared. Prints the time per file of each
// and the difference (the goal: under 5 ms), the same for detection by
// content, this machine's own cost of a fork (a trivial child, for
// reference), and ImageMagick's mogrify on the same SVG files in one process.
// Camera files (DNG, small and of 4 megapixels): LibRaw's identification and
// development in this process and in the host, the developed pixels of both
// compared.
//   bench_childdecode [FILES]        FILES of each kind (default 60; a tenth of the large DNG)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tests/ieimage/codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "ieimage/codecs/hdphoto/jxrlib.h"
#include "platform/childdecoder.h"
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

// Camera files: DNG of size x size sensor pixels.
std::vector<std::string> MakeDNGFiles(const std::string& folder, int size, int count) {
  std::vector<std::string> names;
  const std::vector<uint8_t> dng = raw_fixture::MakeDNG(size);
  for (int i = 0; i < count; ++i) {
    names.push_back(folder + "/d" + std::to_string(size) + "_" + std::to_string(i) + ".dng");
    if (!fs::exists(names.back())) std::ofstream(names.back(), std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  }
  return names;
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// LibRaw's development of every camera file (after identification), here or
// in the host; the developed pixels of each.
TPerFile DevelopAll(const std::vector<std::string>& names, bool inHost, std::vector<std::vector<uint8_t>>& pixels) {
  return Measure(names, [&](const std::string& name) {
    if (name == names.front()) pixels.clear();
    const std::vector<uint8_t> bytes = FileBytes(name);
    if (inHost) {
      TMemoryStream stream(bytes);
      TCameraRawPicture picture;
      std::string error;
      if (!CameraRawDevelopInChild(stream, {}, int64_t(1) << 28, picture, error)) Fail(name + ": " + error);
      pixels.emplace_back(picture.Pixels.Data(), picture.Pixels.Data() + picture.Pixels.Size());
      return;
    }
    TCameraRawDecoder decoder(int64_t(bytes.size()), [&](int64_t position, void* buffer, int32_t count) {
      const int64_t n = std::clamp<int64_t>(int64_t(bytes.size()) - position, 0, count);
      std::memcpy(buffer, bytes.data() + position, size_t(n));
      return int32_t(n);
    });
    TCameraRawIdentity identity;
    if (!decoder.Identify(identity) || !decoder.Develop({}, {})) Fail("cannot develop " + name);
    const auto* p = reinterpret_cast<const uint8_t*>(decoder.Pixels());
    pixels.emplace_back(p, p + 8 * int64_t(decoder.Width()) * decoder.Height());
  });
}

// Identification of every camera file, here or in the host (by the content
// test of detection).
TPerFile IdentifyAll(const std::vector<std::string>& names, bool inHost) {
  return Measure(names, [&](const std::string& name) {
    const std::vector<uint8_t> bytes = FileBytes(name);
    bool known = false;
    if (inHost) {
      TMemoryStream stream(bytes);
      known = IsRAWStream(stream);
    } else {
      TCameraRawDecoder decoder(int64_t(bytes.size()), [&](int64_t position, void* buffer, int32_t count) {
        const int64_t n = std::clamp<int64_t>(int64_t(bytes.size()) - position, 0, count);
        std::memcpy(buffer, bytes.data() + position, size_t(n));
        return int32_t(n);
      });
      TCameraRawIdentity identity;
      known = decoder.Identify(identity);
    }
    if (!known) Fail("cannot identify " + name);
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
  const std::vector<std::string> dngSmall = MakeDNGFiles(folder, raw_fixture::kRawSize, count),
                                 dngLarge = MakeDNGFiles(folder, 2048, std::max(2, count / 10));
  std::vector<std::vector<uint8_t>> dngHere, dngChild;
  const TPerFile dngSmallHere = DevelopAll(dngSmall, false, dngHere), dngSmallChild = DevelopAll(dngSmall, true, dngChild);
  if (dngHere != dngChild) Fail("the two ways develop other pixels");
  const TPerFile dngLargeHere = DevelopAll(dngLarge, false, dngHere), dngLargeChild = DevelopAll(dngLarge, true, dngChild);
  if (dngHere != dngChild) Fail("the two ways develop other pixels");
  const TPerFile dngIdentifyHere = IdentifyAll(dngLarge, false), dngIdentifyChild = IdentifyAll(dngLarge, true);

  std::printf("%d files of 64 x 48 pixels of each kind, per file; %lld jobs in the host\n", count,
              static_cast<long long>(ChildJobCount()));
  Report("SVG (MagickCore), load", svgLoadHere, svgLoadChild);
  Report("JBIG (jbigkit), load", jbgLoadHere, jbgLoadChild);
  Report("HD Photo (jxrlib), load", wdpLoadHere, wdpLoadChild);
  Report("SVG, detection", svgDetectHere, svgDetectChild);
  Report("DNG 64 x 64 (LibRaw)", dngSmallHere, dngSmallChild);
  Report("DNG 2048 x 2048 (LibRaw)", dngLargeHere, dngLargeChild);
  Report("DNG 2048, identification", dngIdentifyHere, dngIdentifyChild);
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
