// What metafiles and drawings cost when `mvn` converts them, counting every
// process of the run (the program, the decoder host's server, its workers
// and the converter they run): an empty drawing at the size limit costs what
// its rows cost, and small files whose records would cost far more than
// their picture end at once with the limit they pass as their reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "metafilegen.h"
#include "peakmemory.h"
#include "platform/metafile.h"
#include "platform/process.h"
#include "platform/processclock.h"
#include "processortime.h"
#include "tempdir.h"

extern char** environ;

namespace drawingcost_test {

namespace fs = std::filesystem;

const std::string kMvn = std::string(MORVANE_BIN_DIR) + "/mvn";
const std::vector<int32_t> kFrame = {0, 0, 26458, 26458};  // 1000 x 1000 pixels
const std::vector<int> kBox = {0, 0, 1000, 1000};

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The side and first pixel of a PPM file the program wrote (0 when it is none).
struct TPpmHead {
  int Width = 0, Height = 0;
  uint8_t First[3] = {};
};
TPpmHead ReadPpmHead(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  TPpmHead head;
  if (!(f >> magic >> head.Width >> head.Height >> maxValue) || magic != "P6" || maxValue != 255) return {};
  f.get();
  f.read(reinterpret_cast<char*>(head.First), 3);
  return head;
}

class DrawingCost : public ::testing::Test {
protected:
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(Dir.File(name), bytes);
    return Dir.File(name);
  }
  TempDir Dir;
};

// Each of these files held the decoder for seconds (up to more than a
// minute) before it drew or was killed: now the records are weighed first.
TEST_F(DrawingCost, RecordsThatCostFarMoreThanTheirPictureAreRefusedAtOnce) {
  std::vector<TEmfRecord> emfClips;
  for (int i = 0; i < 50000; ++i)
    emfClips.insert(emfClips.end(), {{33, {}}, {30, EmfValues({i % 100, i % 100, 999 - i % 100, 999 - i % 100})}});
  std::vector<TWmfRecord> wmfClips;
  for (int i = 0; i < 50000; ++i)
    wmfClips.insert(wmfClips.end(), {{0x001E, {}}, {0x0416, {999 - i % 100, 999 - i % 100, i % 100, i % 100}}});
  const struct {
    const char* What;
    std::string File;
    const char* Reason;
  } cases[] = {
      {"an 800 KB EMF of one polyline of 200000 points", File("polyline.emf", MakeEMFOf({EmfPolyline16(200000)}, kFrame)),
       kMetafileTooManyPoints},
      {"a 1.6 MB EMF of 50000 SaveDC and IntersectClipRect", File("clips.emf", MakeEMFOf(emfClips, kFrame)),
       kMetafileTooManyClips},
      {"a 1 MB WMF of 50000 SaveDC and IntersectClipRect", File("clips.wmf", MakeWMFOf(wmfClips, kBox, 1000)),
       kMetafileTooManyClips},
      {"a 1 MB WMF of 65535 pens", File("pens.wmf", MakeWMFOf(Repeated<TWmfRecord>({{0x02FA, {0, 1, 0, 0, 0}}}, 65535), kBox, 1000, 65535)),
       kMetafileTooManyObjects},
      {"a WMF of 100000 SaveDC", File("saves.wmf", MakeWMFOf(Repeated<TWmfRecord>({{0x001E, {}}}, 100000), kBox, 1000)),
       kMetafileTooDeep},
      {"a 700 KB WMF of 50000 rectangles", File("rectangles.wmf", MakeWMFOf(Repeated<TWmfRecord>({{0x041B, {999, 999, 0, 0}}}, 50000), kBox, 1000)),
       kMetafileTooManyDrawings},
      {"an 800 KB WMF of 50000 texts", File("texts.wmf", MakeWMFOf(Repeated<TWmfRecord>({{0x0521, {4, 0x4241, 0x4443, 10, 10}}}, 50000), kBox, 1000)),
       kMetafileTooManyTexts},
  };
  // Each refusal, in turns with a conversion of a small plain metafile: no
  // dearer than a few such runs, every process counted.
  const std::string small = File("small.emf", MakeEMF());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string output = Dir.File("out.ppm");
    TProgramCost cost;
    const TCosts costs = InterleavedCosts(
        [&] {
          cost = RunProgramCost({kMvn, c.File, "--output=" + output}, Dir.File(""));
          return cost.CpuSeconds;
        },
        [&] {
          const TProgramCost plain = RunProgramCost({kMvn, small, "--output=" + Dir.File("small.ppm")}, Dir.File(""));
          EXPECT_EQ(plain.Status, 0) << plain.Errors;
          return plain.CpuSeconds;
        },
        2);
    EXPECT_TRUE(cost.Exited);
    EXPECT_EQ(cost.Status, 1);
    EXPECT_NE(cost.Errors.find("File not readable: " + std::string(c.Reason)), std::string::npos) << cost.Errors;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_LT(costs.Work, 4 * costs.Reference) << costs;
  }
}

// The processor time (clock ticks) each process of a run of program used,
// the most seen of it, by process id, with whether it is a grandchild of
// the run (a decoder worker); looked at every two milliseconds while it runs.
struct TWatchedRun {
  TProcessResult Result;
  std::map<int, uint64_t> WorkerTicks;
};
TWatchedRun RunWatchingWorkers(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder, const std::vector<std::string>& environment) {
  TWatchedRun run;
  std::atomic<int> root{0};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      if (const int r = root) {
        const std::vector<int> children = ChildProcesses(r);
        for (int child : children)
          for (int worker : ChildProcesses(child)) {
            TProcessClock clock;
            if (ReadProcessClock(worker, clock)) run.WorkerTicks[worker] = std::max(run.WorkerTicks[worker], clock.Ticks);
          }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  TProcessOptions options;
  options.WorkingDirectory = folder;
  options.TimeLimit = 600;  // a guard against a hang only
  for (char** e = environ; *e; ++e) options.Environment.push_back(*e);
  options.Environment.insert(options.Environment.end(), environment.begin(), environment.end());
  options.OnStarted = [&](int pid) { root = pid; };
  run.Result = RunProcess(program, arguments, options);
  done = true;
  watcher.join();
  return run;
}

// A drawing the weighing lets through may still cost more than its budget:
// 19000 rectangles over the whole of an 8000 x 8000 picture, whose worker's
// processor time is held to a second here. Its worker ends there, the reason
// says so, and the job does not run again: one worker spent that second.
// (The run as a whole spends more: the program makes the pages of its
// 8000 x 8000 bitmap ready while the worker draws.)
TEST_F(DrawingCost, AWorkerEndedByItsProcessorLimitSaysSo) {
  const std::string file =
      File("rectangles.wmf", MakeWMFOf(Repeated<TWmfRecord>({{0x041B, {999, 999, 0, 0}}}, 19000), kBox, 12));
  const TWatchedRun run = RunWatchingWorkers(kMvn, {"./rectangles.wmf", "--output=./out.ppm"}, Dir.File(""),
                                             {"MORVANE_DECODE_CPU_SECONDS=1"});
  EXPECT_EQ(run.Result.ExitCode, 1);
  EXPECT_NE(run.Result.Errors.find("File not readable: the decoder took more than 1 s of processor time"),
            std::string::npos)
      << run.Result.Errors;
  EXPECT_FALSE(fs::exists(Dir.File("out.ppm")));
  const uint64_t tick = uint64_t(::sysconf(_SC_CLK_TCK));
  int atTheLimit = 0;
  for (const auto& [worker, ticks] : run.WorkerTicks) {
    // The drawing's second, and the load before it in the same worker
    // (which has a second too): no thread of it went on past them.
    EXPECT_LE(ticks, 2 * tick) << "a worker past its limits";
    atTheLimit += ticks >= tick * 7 / 10;  // most of its second seen (the last looks may miss its end)
  }
  EXPECT_EQ(atTheLimit, 1) << "the workers that spent the second";
}

// Drawings of next to nothing at the size limit (an EMF frame of 10^7
// hundredths of a millimetre, EMF bounds of 2^31 units, a placeable WMF of
// 65535 units at one an inch: 8000 x 8000 pixels), and SVG documents whose
// blur and style sheet the renderer leaves out, cost what their rows cost:
// no more processor time than two runs of a plain drawing of the same size
// (an EMF whose frame is 8000 x 8000 pixels, an SVG of the rectangle alone),
// one just before it and one just after, and 1.5 times the bitmap over what
// a small metafile's run takes, every process counted (a metafile's bitmap
// holds its colours and its transparency, four bytes a pixel).
TEST_F(DrawingCost, AnEmptyDrawingCostsWhatItsRowsCost) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' quarantine keeps freed memory: peaks say nothing there";
  std::ofstream(Dir.File("rules.css")) << [] {
    std::string rules;
    for (int i = 0; i < 10000; ++i) rules += ".c" + std::to_string(i) + "{fill:#" + std::to_string(100000 + i) + "}\n";
    return rules;
  }();
  const std::string svgHead = "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'>";
  std::ofstream(Dir.File("blur.svg")) << svgHead << "<filter id='b'><feGaussianBlur stdDeviation='1000000'/></filter>"
                                      << "<rect width='4000' height='4000' fill='white' filter='url(#b)'/></svg>";
  std::ofstream(Dir.File("import.svg")) << svgHead << "<style>@import url(rules.css);</style>"
                                        << "<rect class='c5' width='4000' height='4000' fill='white'/></svg>";
  std::ofstream(Dir.File("plain.svg")) << svgHead << "<rect width='4000' height='4000' fill='white'/></svg>";
  const std::string plainEmf = File("plain.emf", MakeEMFOf({}, {0, 0, 211667, 211667}));
  const struct {
    const char* What;
    std::string File;
    std::string Plain;  // the same picture drawn plainly
    int Side;
    bool White;  // nothing drawn over the white background (MagickCore draws what it leaves out black)
    int BytesPerPixel = 4;  // colour and transparency; an SVG's colour alone
  } cases[] = {
      {"an EMF frame of 10^7", File("frame.emf", MakeEMFOf({}, {0, 0, 10000000, 10000000})), plainEmf, 8000, true},
      {"EMF bounds of 2^31", File("bounds.emf", MakeEMFOf({}, {0, 0, 0, 0}, {0, 0, INT32_MAX, INT32_MAX})), plainEmf,
       8000, true},
      {"a WMF of 65535 units at one an inch", File("inches.wmf", MakeWMFOf({}, {-32768, -32768, 32767, 32767}, 1)),
       plainEmf, 8000, true},
      {"an SVG blur of deviation 10^6", Dir.File("blur.svg"), Dir.File("plain.svg"), 4000, false, 3},
      {"an SVG that imports 10000 rules", Dir.File("import.svg"), Dir.File("plain.svg"), 4000, false, 3},
  };
  const std::string output = Dir.File("out.ppm");
  // A run's processor time, every process counted; its picture checked.
  auto run = [&](const std::string& file, int side, bool white, TTreePeak* peak = nullptr) {
    const double before = ProcessorSecondsOfWaitedChildren();
    const TTreePeak measured = MeasureProcessTree(kMvn, {file, "--output=" + output});
    const double seconds = ProcessorSecondsOfWaitedChildren() - before;
    EXPECT_TRUE(measured.Ran);
    EXPECT_EQ(measured.ExitCode, 0);
    const TPpmHead head = ReadPpmHead(output);
    EXPECT_EQ(head.Width, side);
    EXPECT_EQ(head.Height, side);
    if (white) {
      EXPECT_EQ(head.First[0] + head.First[1] + head.First[2], 3 * 255);
    }
    fs::remove(output);
    if (peak) *peak = measured;
    return seconds;
  };
  const std::string small = File("small.emf", MakeEMF());
  std::map<int, int64_t> bases;  // a small run's, by the processes it must have seen
  std::string lastPlain;
  double plainBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each drawing between two runs of its plain one (the run after one
    // drawing is the run before the next).
    if (c.Plain != lastPlain) plainBefore = run(c.Plain, c.Side, c.White);
    lastPlain = c.Plain;
    TTreePeak peak;
    const double seconds = run(c.File, c.Side, c.White, &peak);
    const double plainAfter = run(c.Plain, c.Side, c.White);
    EXPECT_LE(seconds, plainBefore + plainAfter)
        << "the plain drawing took " << plainBefore << " s and " << plainAfter << " s";
    plainBefore = plainAfter;
    ASSERT_TRUE(peak.Ran);
    ASSERT_EQ(peak.ExitCode, 0);
    if (!bases.count(peak.Processes)) {
      const TTreePeak once = MeasureSmallRunBase(kMvn, {small, "--output=" + Dir.File("small.ppm")}, peak.Processes);
      ASSERT_EQ(once.ExitCode, 0);
      bases[peak.Processes] = once.SumOfPeaks;
    }
    const int64_t base = bases[peak.Processes];
    const int64_t bitmap = int64_t(c.Side) * c.Side * c.BytesPerPixel;
    EXPECT_LE(peak.SumOfPeaks - base, std::max<int64_t>(bitmap * 3 / 2, int64_t(64) << 20))
        << "all processes' peaks " << peak.SumOfPeaks / 1048576 << " MB, " << base / 1048576 << " MB for a small one";
  }
}

}  // namespace drawingcost_test
