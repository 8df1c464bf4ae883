// Scanning over SANE with its "test" backend, checked against scanimage.
#include "platform/scanner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sanetest.h"

namespace scanner_test {

namespace {
// The pixels of each row as scanimage writes them (16 bits big-endian),
// from rows of rowBytes bytes: scanimage writes whole device lines, the
// pixels lost at their ends too. The unused low bits that end a 1-bit row
// are whatever the device left there and are cleared.
std::vector<uint8_t> Pixels(const uint8_t* data, int64_t rowBytes, int width, int height, int channels, int depth,
                            bool swap16) {
  const int64_t line = (static_cast<int64_t>(width) * channels * depth + 7) / 8;
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + rowBytes * y;
    out.insert(out.end(), row, row + line);
    if (depth == 1 && width % 8) out.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  }
  if (depth == 16 && swap16)
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      uint16_t v;
      std::memcpy(&v, &out[i], 2);
      out[i] = static_cast<uint8_t>(v >> 8);
      out[i + 1] = static_cast<uint8_t>(v);
    }
  return out;
}

class Scanner : public ::testing::Test {
protected:
  void SetUp() override {
    SaneTestConfigDir();
    if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
  }
};
}  // namespace

TEST_F(Scanner, FindsTheTestDevices) {
  const auto devices = TIEScanner::Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Name, "test:0");
  EXPECT_EQ(devices[1].Name, "test:1");
}

TEST_F(Scanner, PagesEqualScanimageForEveryForm) {
  struct Case {
    TIEScannerOptions options;
    std::string arguments;
    int depth, channels;
  } cases[] = {
      {{{"mode", "Gray"}, {"test-picture", "Color pattern"}}, "--mode Gray --test-picture 'Color pattern'", 8, 1},
      {{{"mode", "Color"}, {"test-picture", "Color pattern"}}, "--mode Color --test-picture 'Color pattern'", 8, 3},
      {{{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}}, "--mode Gray --depth 1 --test-picture Grid", 1,
       1},
      {{{"mode", "Gray"}, {"depth", "16"}, {"test-picture", "Color pattern"}},
       "--mode Gray --depth 16 --test-picture 'Color pattern'", 16, 1},
      {{{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}},
       "--mode Color --depth 16 --test-picture 'Color pattern'", 16, 3},
      // Lines longer than their pixels.
      {{{"mode", "Color"}, {"ppl-loss", "3"}, {"test-picture", "Grid"}},
       "--mode Color --ppl-loss 3 --test-picture Grid", 8, 3},
      // Three frames, one per colour, become one page.
      {{{"mode", "Color"}, {"ppl-loss", "0"}, {"three-pass", "yes"}, {"three-pass-order", "GBR"},
        {"test-picture", "Color pattern"}},
       "--mode Color --three-pass=yes --three-pass-order GBR --test-picture 'Color pattern'", 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The test device keeps its settings from one opening to the next.
    TIEScannerOptions options = {{"depth", "8"}};
    options.insert(options.end(), c.options.begin(), c.options.end());
    options.insert(options.end(), {{"resolution", "60"}, {"br-x", "25"}, {"br-y", "15"}});
    TIEScanner scanner;
    TIEScannedPage page;
    ASSERT_EQ(ScanOnceMoreAfterAStall([&](std::string& reason) {
                const bool scanned = scanner.Open("test:0", options) && scanner.ScanPage(page, nullptr);
                reason = scanner.LastError();
                return scanned;
              }),
              "");
    TPnm pnm;
    ASSERT_TRUE(ScanImage("test:0", c.arguments + " --resolution 60 -x 25 -y 15", pnm));
    EXPECT_EQ(page.Depth, c.depth);
    EXPECT_EQ(page.Channels, c.channels);
    EXPECT_EQ(page.Width, pnm.Width);
    EXPECT_EQ(page.Height, pnm.Height);
    EXPECT_EQ(page.DpiX, 60);
    ASSERT_EQ(static_cast<int64_t>(pnm.Data.size()), page.BytesPerLine * page.Height);
    EXPECT_TRUE(Pixels(page.Data.data(), page.BytesPerLine, page.Width, page.Height, page.Channels, page.Depth, true) ==
                Pixels(pnm.Data.data(), page.BytesPerLine, page.Width, page.Height, page.Channels, page.Depth, false));
  }
}

// The oracle run again once when it stands still: a stall and then an
// answer is the answer; two stalls in a row, or a failure, fail (a fake
// scanimage first on the PATH, which counts its runs). A stalling run rings
// timeout's alarm itself, so timeout ends it as at its limit, whatever the
// machine's load and with no wait.
TEST(ScanImageOracle, RunsAgainOnceAfterAStallOnly) {
  struct Case {
    const char* What;
    const char* Runs;  // what each run does, in turn: s(tall), a(nswer), f(ail)
    bool Answers;
    int RunsMade;
  };
  const Case cases[] = {
      {"an answer", "a", true, 1},       {"a stall, then an answer", "sa", true, 2},
      {"two stalls", "ssa", false, 2},   {"a failure", "fa", false, 1},
      {"a stall, then a failure", "sf", false, 2},
  };
  TempDir dir;
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.File("") + ":" + path).c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::ofstream(dir.File("runs")) << c.Runs;
    std::ofstream(dir.File("made")).flush();
    std::ofstream(dir.File("scanimage")) << "#!/bin/sh\n"
                                         << "echo >> '" << dir.File("made") << "'\n"
                                         << "n=$(wc -l < '" << dir.File("made") << "')\n"
                                         << "case $(cut -c$n '" << dir.File("runs") << "') in\n"
                                         << "s) kill -ALRM $PPID; exec sleep 600;;\n"
                                         << "a) printf 'P5\\n2 1\\n255\\n\\001\\002';;\n"
                                         << "*) exit 1;;\nesac\n";
    std::filesystem::permissions(dir.File("scanimage"), std::filesystem::perms::owner_all);
    TPnm pnm;
    EXPECT_EQ(ScanImage("test:0", "", pnm), c.Answers);
    if (c.Answers) { EXPECT_EQ(pnm.Data, (std::vector<uint8_t>{1, 2})); }
    std::ifstream made(dir.File("made"));
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(made), {}, '\n'), c.RunsMade);
  }
  setenv("PATH", path.c_str(), 1);
}

TEST_F(Scanner, RefusesUnknownOptionsAndValues) {
  TIEScanner scanner;
  EXPECT_FALSE(scanner.Open("test:0", {{"no-such-option", "1"}}));
  EXPECT_NE(scanner.LastError().find("no-such-option"), std::string::npos);
  EXPECT_FALSE(scanner.IsOpen());
  EXPECT_FALSE(scanner.Open("test:0", {{"resolution", "many"}}));
  EXPECT_FALSE(scanner.Open("test:0", {{"mode", std::string(500, 'x')}}));
  EXPECT_FALSE(scanner.Open("nothing:here", {}));
  TIEScannedPage page;
  EXPECT_FALSE(scanner.ScanPage(page, nullptr));
}

TEST_F(Scanner, FeederRunsEmptyAfterTenPages) {
  int pages = 0;
  ASSERT_EQ(ScanOnceMoreAfterAStall([&](std::string& reason) {
              TIEScanner scanner;
              pages = 0;
              TIEScannedPage page;
              if (scanner.Open("", {{"source", "Automatic Document Feeder"}, {"br-x", "5"}, {"br-y", "5"}}))
                while (scanner.ScanPage(page, nullptr)) ++pages;
              reason = scanner.LastError();
              return scanner.NoMoreDocuments();
            }),
            "");
  EXPECT_EQ(pages, 10);
}

// Stopping a scan ends the helper's session: the backend cancels there (the
// test backend cancels its reader thread asynchronously, which can hang that
// process), and a helper that does not exit in time is killed.
TEST_F(Scanner, StopsAndReportsDeviceErrors) {
  TIEScanner scanner;
  ASSERT_TRUE(scanner.Open("test:0", {{"resolution", "25"}, {"read-limit", "yes"}, {"read-limit-size", "64"}}));
  const int helper = scanner.HelperProcess();
  ASSERT_GT(helper, 0);
  TIEScannedPage page;
  int calls = 0;
  EXPECT_FALSE(scanner.ScanPage(page, [&](int) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(scanner.LastError(), "scan stopped");
  EXPECT_EQ(page.Width, 0);
  EXPECT_FALSE(scanner.IsOpen());
  EXPECT_NE(::kill(helper, 0), 0);  // gone and reaped
  EXPECT_FALSE(scanner.ScanPage(page, nullptr));
  ASSERT_TRUE(scanner.Open("test:0", {{"read-return-value", "SANE_STATUS_IO_ERROR"}}));
  EXPECT_FALSE(scanner.ScanPage(page, nullptr));
  EXPECT_NE(scanner.LastError().find("Error during device I/O"), std::string::npos) << scanner.LastError();
  EXPECT_FALSE(scanner.NoMoreDocuments());
  EXPECT_FALSE(scanner.IsOpen());
}

TEST_F(Scanner, AStuckHelperIsKilledAtTheStop) {
  const double wait = TIEScanner::StopWaitSeconds;
  TIEScanner::StopWaitSeconds = 0.3;
  TIEScanner scanner;
  ASSERT_TRUE(scanner.Open("test:0", {{"resolution", "25"}, {"read-limit", "yes"}, {"read-limit-size", "64"}}));
  const int helper = scanner.HelperProcess();
  TIEScannedPage page;
  // The helper hangs, as in a backend's cancel that never returns.
  EXPECT_FALSE(scanner.ScanPage(page, [&](int) { return ::kill(helper, SIGSTOP) != 0; }));
  EXPECT_EQ(scanner.LastError(), "scan stopped");
  EXPECT_NE(::kill(helper, 0), 0);
  TIEScanner::StopWaitSeconds = wait;
}

// A helper that hangs before it says anything (a deadlock at a reader
// thread's exit was seen once) neither keeps a stop waiting nor the scan for
// ever: it is killed at the owner's stop, or once it has been silent too long.
TEST_F(Scanner, AHelperThatSaysNothingIsEnded) {
  const double silence = TIEScanner::SilenceSeconds, wait = TIEScanner::StopWaitSeconds;
  TIEScanner::StopWaitSeconds = 0.3;
  struct TCase {
    const char* What;
    bool StopAsked;
    const char* Error;
  };
  for (const TCase& c : {TCase{"stopped by its owner", true, "scan stopped"},
                         TCase{"silent too long", false, "the scanner stopped answering"}}) {
    SCOPED_TRACE(c.What);
    TIEScanner scanner;
    // The helper opens the device with the usual patience (a loaded machine
    // may take more than the short silence to start it); only the scan meets
    // the short one.
    TIEScanner::SilenceSeconds = silence;
    ASSERT_TRUE(scanner.Open("test:0", {{"resolution", "25"}}));
    TIEScanner::SilenceSeconds = 0.5;
    const int helper = scanner.HelperProcess();
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    TIEScannedPage page;
    int calls = 0;
    EXPECT_FALSE(scanner.ScanPage(page, [&](int) { return !c.StopAsked || ++calls < 2; }));
    EXPECT_EQ(scanner.LastError(), c.Error);
    EXPECT_FALSE(scanner.IsOpen());
    EXPECT_NE(::kill(helper, 0), 0);  // gone and reaped
  }
  TIEScanner::SilenceSeconds = silence;
  TIEScanner::StopWaitSeconds = wait;
}

TEST_F(Scanner, AHelperThatDiesIsAFailure) {
  TIEScanner scanner;
  // A page larger than the socket holds: the helper cannot have sent it all.
  ASSERT_TRUE(scanner.Open("test:0", {{"mode", "Color"}, {"resolution", "300"}}));
  const int helper = scanner.HelperProcess();
  TIEScannedPage page;
  EXPECT_FALSE(scanner.ScanPage(page, [&](int) { return ::kill(helper, SIGKILL) == 0; }));
  EXPECT_EQ(scanner.LastError(), "the scanning helper ended unexpectedly");
  EXPECT_FALSE(scanner.IsOpen());
}

}  // namespace scanner_test
