// Rows converted at once: the listeners hear what one row at a time would
// tell, the later of two rows writing one file wins, "Stop" starts no
// further row, and multi-page outputs keep their pages in order. Workers
// hold rows back through OnRowWork, so that later rows end first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/batch/batchrun.h"
#include "batchrun_fixture.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ieimageio.h"
#include "toolrun.h"

namespace batchrun_order_test {

using namespace batchrun_fixture;

namespace {

// A gate a worker waits at until another opens it.
class TGate {
public:
  void Open() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FOpen = true;
    }
    FChanged.notify_all();
  }
  // True when opened within the limit.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, limit, [this] { return FOpen; });
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
};

// Long enough for any machine to reach the row that opens a gate.
constexpr std::chrono::milliseconds kReached{20000};
// How long a row is held back when the row that would open its gate must
// not begin before it has ended.
constexpr std::chrono::milliseconds kHeld{300};

class BatchRunOrder : public BatchRunTest {
protected:
  // What the listeners heard, in order: "start N", the steps, "done N".
  void Listen(TBatchRun& run) {
    Heard.clear();
    run.OnRowStart = [this](const TBatchRow& row) { Heard.push_back("start " + std::to_string(row.Number)); };
    run.OnStatus = [this](const std::string& text) { Heard.push_back(text); };
    run.OnRowDone = [this, &run](size_t i) { Heard.push_back("done " + std::to_string(run.Rows()[i].Number)); };
  }
  static std::vector<std::string> Starts(const std::vector<std::string>& heard, bool starts) {
    std::vector<std::string> kept;
    for (const std::string& h : heard)
      if ((h.rfind("start ", 0) == 0) == starts) kept.push_back(h);
    return kept;
  }
  std::vector<std::string> Inputs(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Dir.File("in/" + name));
    return paths;
  }
  std::vector<std::string> Heard;
};

}  // namespace

// The first of five rows waits until the other worker has converted rows 2
// to 4 (the third unreadable) and begins row 5: the reports, the rows and
// the log are those of one row at a time.
TEST_F(BatchRunOrder, LaterRowsEndFirstAndAreReportedInRowOrder) {
  const std::vector<std::string> inputs = Inputs({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
  for (size_t i = 0; i < inputs.size(); ++i)
    if (i != 2) WriteImage(inputs[i], 40, 30, 10 + static_cast<int>(i));
  std::ofstream(inputs[2]) << "BM not really";

  Run(inputs, [this](TBatchRun& run) {
    run.Workers = 1;
    Listen(run);
  });
  const std::vector<std::string> one = Heard;
  const std::string log = Runner->LogText();
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 1, Warnings: 0, Done: 4");
  EXPECT_EQ(Starts(one, false).front(), "Loading: " + inputs[0]);
  fs::remove_all(Dir.File("out"));

  TGate fifthBegun;
  bool held = false;
  Run(inputs, [&](TBatchRun& run) {
    run.Workers = 2;
    Listen(run);
    run.OnRowWork = [&](const TBatchRow& row) {
      if (row.Number == 1) held = fifthBegun.Wait(kReached);
      if (row.Number == 5) {
        EXPECT_FALSE(fs::exists(Dir.File("out/a.png")));
        EXPECT_TRUE(fs::exists(Dir.File("out/d.png")));  // rows 2 to 4 have ended
        fifthBegun.Open();
      }
    };
  });
  EXPECT_TRUE(held);
  EXPECT_EQ(Runner->LogText(), log);
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 1, Warnings: 0, Done: 4");
  EXPECT_EQ(Runner->GaugeCaption(), " 100 %");
  EXPECT_EQ(Starts(Heard, false), Starts(one, false));
  // Rows start in their order, each before its steps.
  EXPECT_EQ(Starts(Heard, true), Starts(one, true));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto start = std::find(Heard.begin(), Heard.end(), "start " + std::to_string(i + 1));
    EXPECT_LT(start, std::find(Heard.begin(), Heard.end(), "Loading: " + inputs[i])) << i;
  }
  for (const char* name : {"a", "b", "d", "e"}) {
    const TLoaded out = Load(Dir.File(std::string("out/") + name + ".png"));
    ASSERT_EQ(out.W, 40) << name;
    EXPECT_EQ(out.At(5, 6), (TRGB{uint8_t(10 + (*name - 'a')), 6, 5})) << name;
  }
}

// Rows 1 and 4 write out/x.png; row 2 writes its three pages to
// out/scan_page_1.png and on, and row 3 writes out/scan_page_2.png. Rows 1
// and 2 are held back while a later row that writes their files could
// begin: it begins only after they have ended, and wins.
TEST_F(BatchRunOrder, TheLaterOfTwoRowsWritingOneFileWins) {
  PagesToFiles();
  const std::vector<std::string> inputs = Inputs({"a/x.bmp", "scan.tif", "scan_page_2.bmp", "b/x.bmp"});
  WriteImage(inputs[0], 20, 10, 10);
  WriteTIFFPages(inputs[1], 3);
  WriteImage(inputs[2], 20, 10, 30);
  WriteImage(inputs[3], 20, 10, 40);
  const std::string skip = "Warning: Destination file already exists. Skip.",
                    overwrite = "Warning: Destination file already exists. Overwrite.";

  Settings.Panel.SetBool("overwrite_Checked", true);
  TGate thirdBegun, fourthBegun;
  Run(inputs, [&](TBatchRun& run) {
    run.Workers = 3;
    run.OnRowWork = [&](const TBatchRow& row) {
      if (row.Number == 1) fourthBegun.Wait(kHeld);
      if (row.Number == 2) thirdBegun.Wait(kHeld);
      if (row.Number == 3) {
        EXPECT_TRUE(fs::exists(Dir.File("out/scan_page_3.png")));  // row 2 has ended
        thirdBegun.Open();
      }
      if (row.Number == 4) {
        EXPECT_EQ(Load(Dir.File("out/x.png")).At(0, 0).b, 10);  // row 1 has ended
        fourthBegun.Open();
      }
    };
  });
  EXPECT_EQ(Infos(), (std::vector<std::string>{"Done.", "Done.", overwrite, overwrite}));
  EXPECT_EQ(Load(Dir.File("out/x.png")).At(0, 0).b, 40);
  EXPECT_EQ(Load(Dir.File("out/scan_page_1.png")).W, 31);
  EXPECT_EQ(Load(Dir.File("out/scan_page_2.png")).At(0, 0).b, 30);
  EXPECT_EQ(Load(Dir.File("out/scan_page_3.png")).W, 33);

  // Without overwrite the earlier row's file stays.
  fs::remove_all(Dir.File("out"));
  Settings.Panel.SetBool("overwrite_Checked", false);
  Run(inputs, [](TBatchRun& run) { run.Workers = 3; });
  EXPECT_EQ(Infos(), (std::vector<std::string>{"Done.", "Done.", skip, skip}));
  EXPECT_EQ(Load(Dir.File("out/x.png")).At(0, 0).b, 10);
  EXPECT_EQ(Load(Dir.File("out/scan_page_2.png")).W, 32);
}

// "Stop" as row 4 of 9 starts: rows 1 to 4 are converted whole, no other
// row starts, and nothing else is left in the output folder.
TEST_F(BatchRunOrder, StopStartsNoFurtherRowAndFinishesTheRowsUnderWay) {
  std::vector<std::string> inputs;
  for (int i = 1; i <= 9; ++i) {
    inputs.push_back(Dir.File("in/p" + std::to_string(i) + ".bmp"));
    WriteImage(inputs.back(), 64, 48, 20 * i);
  }
  Run(inputs, [](TBatchRun& run) {
    run.Workers = 3;
    run.OnRowStart = [&run](const TBatchRow& row) {
      if (row.Number == 4) run.Stop();
    };
  });
  EXPECT_EQ(Infos(), (std::vector<std::string>(4, "Done.")));
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 0, Warnings: 0, Done: 4");
  EXPECT_EQ(Runner->GaugeCaption(), " 100 %");
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(Dir.File("out"))) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"p1.png", "p2.png", "p3.png", "p4.png"}));
  for (int i = 1; i <= 4; ++i) {
    const TLoaded out = Load(Dir.File("out/p" + std::to_string(i) + ".png"));
    EXPECT_EQ(out.H, 48) << i;
    EXPECT_EQ(out.At(63, 47), (TRGB{uint8_t(20 * i), 47, 63})) << i;
  }
  for (const std::string& status : Statuses)
    for (int i = 5; i <= 9; ++i) EXPECT_EQ(status.find("/p" + std::to_string(i) + "."), std::string::npos) << status;

  // Asked before the run: nothing starts.
  fs::remove_all(Dir.File("out"));
  Run(inputs, [](TBatchRun& run) { run.Stop(); });
  EXPECT_TRUE(Runner->Rows().empty());
  EXPECT_FALSE(fs::exists(Dir.File("out/p1.png")));
}

// Three multi-page inputs into multi-page outputs at once, two of them into
// one file: every output holds its input's pages in order, and the later
// row's file replaces the earlier one's.
TEST_F(BatchRunOrder, MultiPageOutputsKeepTheirPagesInOrder) {
  Advanced();
  Settings.Advanced.SetBool("mult2_Checked", false);
  Settings.Advanced.SetBool("mult3_Checked", true);
  Settings.Panel.SetBool("overwrite_Checked", true);
  const std::vector<std::string> inputs = Inputs({"a/doc.tif", "scan.tif", "c/doc.tif"});
  for (size_t i = 0; i < inputs.size(); ++i) WriteTIFFPages(inputs[i], 3, 60 * static_cast<int>(i + 1));
  const std::string overwrite = "Warning: Destination file already exists. Overwrite.";
  for (const int type : {3, 6, 11, 22}) {
    fs::remove_all(Dir.File("out"));
    Settings.Panel.SetInt("combobox2_ItemIndex", type);
    Run(inputs, [](TBatchRun& run) { run.Workers = 3; });
    EXPECT_EQ(Infos(), (std::vector<std::string>{"Done.", "Done.", overwrite})) << type;
    for (const auto& [name, red] : {std::pair<std::string, int>{"doc", 180}, {"scan", 120}}) {
      const std::string out = Dir.File("out/" + name + BatchOutputTypes[type].Extension);
      if (type == 22) {
        if (HaveTool("pdfinfo")) { EXPECT_NE(RunOutput("pdfinfo " + out).find("Pages:           3"), std::string::npos); }
        continue;
      }
      EXPECT_EQ(type == 3 ? IEGetGIFImageCount(out) : type == 6 ? IEGetTIFFImageCount(out) : IEGetDCXImageCount(out), 3)
          << out;
      if (type == 3) {
        if (HaveTool("identify")) { EXPECT_EQ(RunOutput("identify -format '%w,' " + out), "31,32,33,") << out; }
        continue;
      }
      for (int p = 1; p <= 3; ++p) {
        const TLoaded page = Load(out, p - 1);
        EXPECT_EQ(page.W, 30 + p) << out << " " << p;
        if (page.W > 0) { EXPECT_EQ(page.At(0, 0), (TRGB{uint8_t(40 * p), 0, uint8_t(red)})) << out << " " << p; }
      }
    }
  }
}

}  // namespace batchrun_order_test
