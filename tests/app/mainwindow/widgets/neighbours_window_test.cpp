// The window's decodes ahead: beside a small picture, files that claim huge
// pictures their few bytes cannot fill cost the window nothing while the
// picture is shown and while it steps between its valid neighbours; a named
// pipe among them holds nothing up. Once a picture is painted, the
// neighbour in the direction of the last step decodes first, and the step
// to it shows that decode.
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/mainwindow/prefetch.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "waituntil.h"
#include "windowfixture.h"

using namespace window_test;

namespace neighbours_window_test {

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put32BE(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A PNG declaring side x side RGB pixels whose data ends at once.
std::vector<uint8_t> ClaimingPNG(uint32_t side) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    Put32BE(b, uint32_t(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Put32BE(b, Crc32(b.data() + start, b.size() - start));
  };
  std::vector<uint8_t> header;
  Put32BE(header, side);
  Put32BE(header, side);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
  chunk("IEND", {});
  return b;
}

// A baseline JPEG declaring side x side gray pixels, cut after its frame header.
std::vector<uint8_t> ClaimingJPEG(uint16_t side) {
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, uint8_t(side >> 8), uint8_t(side),
                            uint8_t(side >> 8), uint8_t(side), 0x01, 0x01, 0x11, 0x00};
  for (int i = 0; i < 2300; ++i) b.push_back(uint8_t(i * 37));
  return b;
}

// A BMP of side x side pixels stored with compression 4 (JPEG) or 5 (PNG)
// as payload (whose own header tells the depth: the BMP's says 0 bits).
std::vector<uint8_t> ClaimingBMP(int32_t side, uint32_t compression, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, uint32_t(54 + payload.size()));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(side));
  Put32(b, uint32_t(side));
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, compression);
  Put32(b, uint32_t(payload.size()));
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

class JunkNeighbours : public MainWindow {
protected:
  // Waits until no decode ahead the window keeps is under way; with
  // anyAhead, until there is one too.
  static bool Settled(TMainForm& form, bool anyAhead = true) {
    const TFolderPrefetcher& prefetcher = form.Document().Prefetcher();
    return WaitUntil([&] {
      const std::vector<std::string> names = prefetcher.Names();
      return (!anyAhead || !names.empty()) &&
             std::none_of(names.begin(), names.end(), [&](const std::string& n) { return prefetcher.Pending(n); });
    });
  }
};

// 1.png and 2.png are 320 x 240; 3.bmp to 5.bmp claim 30000 x 30000 (an
// embedded PNG, a cut JPEG) and 16000 x 16000 (JPEG junk) in a few bytes.
// Shown, and stepped from one picture to the other and back (each time a
// junk file is the next neighbour), the window's process stays small.
TEST_F(JunkNeighbours, CostTheWindowNothingAhead) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' quarantine keeps freed memory: peaks say nothing";
  const std::string folder = Dir.File("junk/");
  fs::create_directories(folder);
  ASSERT_TRUE(Succeeds("convert -size 320x240 gradient:red-blue '" + folder + "1.png'"));
  ASSERT_TRUE(Succeeds("convert -size 320x240 gradient:green-white '" + folder + "2.png'"));
  Write(folder + "3.bmp", ClaimingBMP(30000, 5, ClaimingPNG(30000)));
  Write(folder + "4.bmp", ClaimingBMP(30000, 4, ClaimingJPEG(30000)));
  std::vector<uint8_t> junk(2000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 131 + 7);
  Write(folder + "5.bmp", ClaimingBMP(16000, 4, junk));

  const int64_t before = ProcStatusBytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
  const int64_t most = int64_t(160) << 20;  // the window, its 320 x 240 picture and neighbours of its view
  auto form = Start(folder + "1.png");
  ASSERT_EQ(form->Document().FileName(), folder + "1.png");
  ASSERT_TRUE(Settled(*form));
  EXPECT_LT(ProcStatusBytes("VmHWM") - before, most) << "shown";
  for (const char* step : {"Next1", "Previous1", "Next1"}) {
    Step(*form, step);
    ASSERT_TRUE(Settled(*form)) << step;
    EXPECT_LT(ProcStatusBytes("VmHWM") - before, most) << step;
  }
  EXPECT_EQ(form->Document().FileName(), folder + "2.png");
  EXPECT_EQ(form->Document().Bitmap().GetWidth(), 320);
  if (before < (int64_t(140) << 20)) {
    EXPECT_LT(ProcStatusBytes("VmHWM"), int64_t(300) << 20);
  }
}

// A named pipe among the pictures, named as one, is waited on neither ahead
// nor when the window steps to it: every step returns, no decode ahead
// stays under way, and the window closes.
TEST_F(JunkNeighbours, APipeHoldsNothingUp) {
  const std::string folder = Dir.File("pipe/");
  fs::create_directories(folder);
  ASSERT_TRUE(Succeeds("convert -size 32x24 gradient:red-blue '" + folder + "1.png'"));
  ASSERT_EQ(::mkfifo((folder + "2.png").c_str(), 0600), 0);
  ASSERT_TRUE(Succeeds("convert -size 32x24 gradient:green-white '" + folder + "3.png'"));
  auto form = Start(folder + "1.png");
  ASSERT_TRUE(Settled(*form, false));
  for (const char* step : {"Next1", "Next1", "Previous1", "Previous1"}) {
    Step(*form, step);
    ASSERT_TRUE(Settled(*form, false)) << step;
  }
  form.reset();
}

class NeighboursAhead : public JunkNeighbours {
protected:
  // How many decodes of name have begun in the window's prefetcher.
  static long Decodes(TMainForm& form, const std::string& name) {
    const std::vector<std::string> begun = form.Document().Prefetcher().DecodesBegun();
    return std::count(begun.begin(), begun.end(), name);
  }
};

// 1.jpg to 4.jpg, each of its own colour. Opened on 2.jpg: once it is
// painted, 3.jpg decodes first, then 1.jpg, and nothing else has started
// (the PostScript probe waits). Each step shows the decode made ahead, with
// no decode of its own, and the neighbour in its direction decodes first.
TEST_F(NeighboursAhead, TheNextDecodesFirstAndTheStepShowsIt) {
  const std::string folder = Dir.File("ahead/");
  fs::create_directories(folder);
  const char* colours[] = {"red", "lime", "blue", "yellow"};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(Succeeds("convert -size 800x600 xc:" + std::string(colours[i]) + " '" + folder +
                         std::to_string(i + 1) + ".jpg'"));
  const auto file = [&](int i) { return folder + std::to_string(i) + ".jpg"; };
  auto form = Start(file(2));
  const TFolderPrefetcher& prefetcher = form->Document().Prefetcher();
  ASSERT_TRUE(WaitUntil([&] { return !prefetcher.Names().empty(); }));  // painted
  EXPECT_EQ(prefetcher.Names().front(), file(3));
  EXPECT_FALSE(form->ProbeStarted());
  ASSERT_TRUE(Settled(*form));
  // The command line's file itself may decode while the window is built.
  std::vector<std::string> begun = prefetcher.DecodesBegun();
  std::erase(begun, file(2));
  EXPECT_EQ(begun, (std::vector<std::string>{file(3), file(1)}));

  struct TStepCase {
    const char* Command;
    int Shown;
    std::vector<int> Ahead;  // the decodes begun after it, in order
  };
  const TStepCase steps[] = {
      {"Next1", 3, {4, 2}},
      {"Previous1", 2, {1, 3}},
      {"Previous1", 1, {2}},
      {"Next1", 2, {3, 1}},
  };
  for (const TStepCase& step : steps) {
    const size_t before = prefetcher.DecodesBegun().size();
    const long shownBefore = Decodes(*form, file(step.Shown));
    Step(*form, step.Command);
    ASSERT_EQ(form->Document().FileName(), file(step.Shown)) << step.Command;
    EXPECT_EQ(Decodes(*form, file(step.Shown)), shownBefore) << step.Command << ": decoded again";
    const TRGB shown = form->Document().Bitmap().GetPixelAsRGB(10, 10);
    TIEImageIO fresh;
    fresh.LoadFromFile(file(step.Shown));
    const TRGB expected = fresh.WorkingBitmap()->GetPixelAsRGB(10, 10);
    EXPECT_LE(std::abs(shown.r - expected.r) + std::abs(shown.g - expected.g) + std::abs(shown.b - expected.b), 6)
        << step.Command;
    ASSERT_TRUE(Settled(*form)) << step.Command;
    const std::vector<std::string> all = prefetcher.DecodesBegun();
    std::vector<std::string> ahead;
    for (int i : step.Ahead) ahead.push_back(file(i));
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), ahead) << step.Command;
  }
}

// A JPEG's decode ahead made for one view, still under way when a step
// asks for a view its scale holds too (the view less the frame the window
// manager added), is kept: the step shows it, with no second decode. For a
// view it does not hold, the step decodes anew.
TEST_F(NeighboursAhead, ADecodeUnderWayServesAViewItsScaleHolds) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  // Noise, so that the decode takes a while: 3200 x 2400 gives 800 x 600 at 1/4.
  const std::string ppm = Dir.File("noise.ppm"), photo = Dir.File("noise.jpg");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n3200 2400\n255\n";
    std::vector<char> row(3200 * 3);
    uint32_t state = 12345;
    for (int y = 0; y < 2400; ++y) {
      for (char& c : row) state = state * 1664525u + 1013904223u, c = char(state >> 24);
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
  ASSERT_TRUE(Succeeds("cjpeg -quality 90 -outfile '" + photo + "' '" + ppm + "'"));
  struct TViewCase {
    int Width, Height;
    long Decodes;  // of the file in all, ahead and for the view
  };
  for (const TViewCase& view : {TViewCase{780, 590, 1}, TViewCase{820, 600, 2}}) {
    TFolderPrefetcher prefetcher;
    TOpenOptions ahead, step;
    ahead.FitWidth = 700, ahead.FitHeight = 500;
    step.FitWidth = view.Width, step.FitHeight = view.Height;
    prefetcher.Keep({photo}, ahead, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return !prefetcher.DecodesBegun().empty(); }));
    prefetcher.Load(photo, step, 0);
    ASSERT_TRUE(WaitUntil([&] { return prefetcher.Ready(photo); }));
    const std::unique_ptr<TViewLoad> load = prefetcher.Take(photo, step, 0);
    ASSERT_TRUE(load && load->IO) << view.Width;
    EXPECT_GE(load->IO->WorkingBitmap()->GetWidth(), view.Width);
    const std::vector<std::string> begun = prefetcher.DecodesBegun();
    EXPECT_EQ(long(begun.size()), view.Decodes) << view.Width;
  }
}

}  // namespace neighbours_window_test
