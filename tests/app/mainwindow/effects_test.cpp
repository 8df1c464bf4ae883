// The effect commands without widgets: every command of the Effects menu
// (with Make tile, Remove Red Eyes and Autocrop) against a recording
// processor: its frame, its operation with its arguments, its preview page;
// the prompts with their texts, Cancel and the numbers they take; and the
// editing step of a preview (one undo point on OK, none on Cancel).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "../../ieimage/fakeview.h"
#include "app/mainwindow/editing.h"
#include "app/mainwindow/effects.h"
#include "ieimage/proc/ieimageproc.h"
#include "samepixels.h"

namespace {

// Writes each call as "Name(arguments)".
class TRecorder : public TEffectOperations {
public:
  // Kept in call order, so a command that makes several calls can be checked for their sequence as
  // well.
  std::vector<std::string> Calls;
  // The separator is empty before the first argument and a comma afterwards. Streams print a bool
  // as 1 or 0 and a double in its short form, so ConvertTo with 256 and false becomes
  // "ConvertTo(256,0)".
  template <class... A> void Add(const char* name, A... args) {
    std::ostringstream s;
    s << name << '(';
    [[maybe_unused]] const char* sep = "";  // unused when there are no arguments
    ((s << sep << args, sep = ","), ...);
    s << ')';
    Calls.push_back(s.str());
  }
  // Joined by spaces, so that a comma in a recorded call separates arguments and nothing else.
  static std::string Rgb(TRGB c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
  }
  void AdjustGainOffset() override { Add("AdjustGainOffset"); }
  void HistAutoEqualize() override { Add("HistAutoEqualize"); }
  void AutoSharp(int i, double r) override { Add("AutoSharp", i, r); }
  void ConvertTo24Bit() override { Add("ConvertTo24Bit"); }
  void ConvertTo(int n, bool t) override { Add("ConvertTo", n, t); }
  void ConvertToBWOrdered() override { Add("ConvertToBWOrdered"); }
  void ConvertToBWThreshold(int t) override { Add("ConvertToBWThreshold", t); }
  // The kernel is written as one argument, rows split by slashes, followed by the divisor. A 3 x 3
  // mean reads "1 1 1/1 1 1/1 1 1,9".
  void ApplyFilter(const TIEFilter3x3& f) override {
    std::string k;
    for (const auto& row : f.Values) {
      if (!k.empty()) k += "/";
      k += std::to_string(row[0]) + " " + std::to_string(row[1]) + " " + std::to_string(row[2]);
    }
    Add("ApplyFilter", k, f.Divisor);
  }
  void Maximum(int n) override { Add("Maximum", n); }
  void Minimum(int n) override { Add("Minimum", n); }
  void Opening(int n) override { Add("Opening", n); }
  void Closing(int n) override { Add("Closing", n); }
  void PaintMark(int f, TRGB c) override { Add("PaintMark", f, Rgb(c)); }
  // The shadow calls receive a packed TColor, which is recorded as one decimal number: 10 + 20 *
  // 256 + 30 * 65536 = 1971210. PaintMark and AutoCrop get a TRGB and show three numbers.
  void AddInnerShadow(double r, int x, int y, TColor c) override { Add("AddInnerShadow", r, x, y, c); }
  void AddSoftShadow(double r, int x, int y, bool a, TColor c, int i) override {
    Add("AddSoftShadow", r, x, y, a, c, i);
  }
  void EdgeDetect(int w, int t, double r, double s, bool h) override { Add("EdgeDetect", w, t, r, s, h); }
  void RemoveNoise(int i, int v) override { Add("RemoveNoise", i, v); }
  void RemoveIsolatedPixels(int c, int n) override { Add("RemoveIsolatedPixels", c, n); }
  void AutoImageEnhance1(int a, int b, int c, int d) override { Add("AutoImageEnhance1", a, b, c, d); }
  void AutoImageEnhance2(int a, int b, double v, int l, bool o) override { Add("AutoImageEnhance2", a, b, v, l, o); }
  void AutoImageEnhance3(int s, double e) override { Add("AutoImageEnhance3", s, e); }
  void AdjustLumSatHistogram(double s, double v) override { Add("AdjustLumSatHistogram", s, v); }
  void Contrast2(double x) override { Add("Contrast2", x); }
  void WhiteBalance_AutoWhite() override { Add("WhiteBalance_AutoWhite"); }
  void WhiteBalance_GrayWorld() override { Add("WhiteBalance_GrayWorld"); }
  void MakeTile(int c, int r) override { Add("MakeTile", c, r); }
  void RemoveRedEyes() override { Add("RemoveRedEyes"); }
  void AutoCrop(int t, bool d, TRGB b) override { Add("AutoCrop", t, d, Rgb(b)); }
};

// Answers the prompts in turn (nothing: Cancel) and keeps what was asked.
class TScriptedPrompts : public TEffectPrompts {
public:
  // Used up from the front, one for each Input call. An empty optional stands for Cancel, and so
  // does a list that has run out.
  std::vector<std::optional<std::string>> Answers;
  // Unlike Answers, this is not used up: once set, it answers each later tile prompt.
  std::optional<std::pair<int, int>> Tile;
  std::vector<std::string> Asked;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& text) override {
    // Recorded before the answer is looked up, so a cancelled prompt counts as asked too.
    Asked.push_back(caption + "|" + prompt + "|" + text);
    if (Answers.empty()) return std::nullopt;
    auto answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  bool TileSize(int& columns, int& rows) override {
    // Writes down the values the caller offered, before they are replaced by the answer. On Cancel
    // both arguments keep them.
    Asked.push_back("tile " + std::to_string(columns) + " " + std::to_string(rows));
    if (!Tile) return false;
    columns = Tile->first;
    rows = Tile->second;
    return true;
  }
};

// The drawing colour of the tests: red 10, green 20, blue 30.
constexpr TColor kDrawing = 10 | 20 << 8 | 30 << 16;

// Looks up the item, plans it and runs the plan against a recorder. The result is the recorded
// calls joined by semicolons, "nothing" when planning gave no plan, or "not a command" for an
// unknown item. The out parameter is written only when there is a plan, so after the other two
// results it still holds its earlier content.
std::string Plan(const std::string& item, TScriptedPrompts& prompts, TEffectPlan* out = nullptr) {
  const TEffectCommand* command = FindEffectCommand(item);
  if (!command) return "not a command";
  TEffectInputs inputs;
  inputs.DrawingColor = kDrawing;
  // An unusual tolerance that is recognisable in the recorded AutoCrop call, which shows that the
  // value comes from the inputs.
  inputs.AutocropTolerance = 40;
  const auto plan = PlanEffect(*command, inputs, prompts);
  if (!plan) return "nothing";
  TRecorder recorder;
  plan->Operation(recorder);
  if (out) *out = *plan;
  std::string calls;
  for (const std::string& c : recorder.Calls) calls += (calls.empty() ? "" : ";") + c;
  return calls;
}

}  // namespace

TEST(EffectCommands, EachDirectCommandCallsItsOperationWithItsArguments) {
  const std::map<std::string, std::string> expected = {
      {"TBXItem44", "AdjustGainOffset()"},
      {"SpTBXItem7", "AdjustGainOffset()"},
      {"TBXItem43", "HistAutoEqualize()"},
      {"TBXItem45", "AutoSharp(68,0.035)"},
      {"enh6", "AutoSharp(68,0.035)"},
      {"TBXItem65", "ConvertTo24Bit()"},
      {"TBXItem66", "ConvertTo(256,0)"},
      {"TBXItem67", "ConvertTo(16,0)"},
      {"TBXItem68", "ConvertToBWOrdered()"},
      {"TBXItem69", "ConvertToBWThreshold(-1)"},
      {"TBXItem77", "ApplyFilter(1 1 1/1 1 1/1 1 1,9)"},
      {"TBXItem78", "ApplyFilter(1 0 1/0 0 0/1 0 -2,1)"},
      {"TBXItem79", "ApplyFilter(2 0 2/0 1 0/2 0 -6,1)"},
      {"TBXItem80", "ApplyFilter(0 -1 0/-1 5 -1/0 -1 0,1)"},
      {"TBXItem81", "ApplyFilter(-1 -1 -1/-1 8 -1/-1 -1 -1,1)"},
      {"TBXItem82", "ApplyFilter(1 1 1/1 -2 1/-1 -1 -1,1)"},
      {"TBXItem83", "ApplyFilter(0 -1 0/-1 5 -1/0 -1 0,1)"},
      {"TBXItem84", "ApplyFilter(1 2 1/2 4 2/1 2 1,16)"},
      {"TBXItem85", "ApplyFilter(-1 -1 -1/-1 9 -1/-1 -1 -1,1)"},
      {"TBXItem87", "ApplyFilter(0 1 0/1 2 1/0 1 0,6)"},
      {"TBXItem89", "ApplyFilter(2 2 2/2 0 2/2 2 2,16)"},
      {"TBXItem88", "ApplyFilter(1 2 1/2 0 2/1 2 1,5)"},
      {"TBXItem90", "Maximum(1)"},
      {"TBXItem91", "Minimum(1)"},
      {"TBXItem92", "Opening(1)"},
      {"TBXItem93", "Closing(1)"},
      {"inner_shadow", "AddInnerShadow(3,2,2," + std::to_string(kDrawing) + ")"},
      {"soft_shadow", "AddSoftShadow(5,4,4,1," + std::to_string(kDrawing) + ",100)"},
      {"TBXItem97", "EdgeDetect(7,0,0.99,0.9,1)"},
      {"TBXItem40", "RemoveNoise(2,0)"},
      {"TBXItem41", "RemoveIsolatedPixels(0,1)"},
      {"enh1", "AutoImageEnhance1(60,20,25,2)"},
      {"enh2", "AutoImageEnhance2(3,2,1.8,200,1)"},
      {"enh3", "AutoImageEnhance3(80,0.35)"},
      {"enh4", "AdjustLumSatHistogram(0.1,0.3)"},
      {"enh5", "Contrast2(0.3)"},
      {"TBXItem37", "WhiteBalance_AutoWhite()"},
      {"TBXItem42", "WhiteBalance_GrayWorld()"},
      {"removered", "RemoveRedEyes()"},
      {"Autocrop", "AutoCrop(40,1,10 20 30)"},
  };
  size_t direct = 0;
  for (const TEffectCommand& c : EffectCommands()) {
    if (c.Frame == TEffectFrame::Preview) continue;
    if (c.Item == "TBXItem70" || c.Item == "TBXItem39" || c.Item == "maketile") continue;  // asked below
    ++direct;
    // There are no answers in it, so a direct command that did prompt would be cancelled and would
    // leave a line in Asked.
    TScriptedPrompts prompts;
    // Stops the test here for a command without an expected call, since at() would throw on a
    // missing key.
    ASSERT_TRUE(expected.count(c.Item)) << c.Item;
    EXPECT_EQ(Plan(c.Item, prompts), expected.at(c.Item)) << c.Item;
    EXPECT_TRUE(prompts.Asked.empty()) << c.Item;
  }
  // The loop shows that each direct command has an entry; the equal counts show that no entry is
  // left without a command. Of the 56 commands, 13 are previews and 3 ask first, which leaves 40.
  EXPECT_EQ(direct, expected.size());
}

TEST(EffectCommands, FiftySixCommandsThirteenPreviewPagesEachOnce) {
  EXPECT_EQ(EffectCommands().size(), 56u);
  std::map<TPreviewsSelection, std::string> pages;
  // Each page is a different single bit, from 2 up to 16384, so the values can be compared and
  // used as map keys directly.
  const std::map<std::string, TPreviewsSelection> expected = {
      {"TBXItem61", 2},    {"TBXItem62", 4},   {"TBXItem63", 8},   {"TBXItem64", 16},  {"gamma", 8192},
      {"TBXItem60", 64},   {"fft", 4096},      {"TBXItem76", 32},  {"TBXItem86", 16384}, {"morph", 1024},
      {"TBXItem94", 128},  {"TBXItem95", 256}, {"TBXItem96", 512}};
  for (const TEffectCommand& c : EffectCommands()) {
    // Comparing addresses also proves that the item names are unique: with a repeated name, the
    // lookup would return the same entry for both and one comparison would fail.
    EXPECT_EQ(FindEffectCommand(c.Item), &c);
    if (c.Frame != TEffectFrame::Preview) continue;
    ASSERT_TRUE(expected.count(c.Item)) << c.Item;
    EXPECT_EQ(c.Page, expected.at(c.Item)) << c.Item;
    // Emplace reports false when the page is already in the map, which would mean two commands
    // open the same page.
    EXPECT_TRUE(pages.emplace(c.Page, c.Item).second) << c.Item;
    TScriptedPrompts prompts;
    EXPECT_EQ(Plan(c.Item, prompts), "nothing");  // the dialog is the window's
  }
  EXPECT_EQ(pages.size(), 13u);
  EXPECT_EQ(IEPreviewPageList().size(), 13u);
  EXPECT_EQ(FindEffectCommand("Negative1"), nullptr);
}

TEST(EffectCommands, PromptsTheirTextsCancelAndNumbers) {
  // The answer is trimmed and read as a whole number, and what cannot be read becomes 0. That
  // includes 99999999999, which does not fit in 32 bits and is neither wrapped nor cut to the
  // largest value. An empty answer also gives 0 rather than the offered 1. Planning sets no upper
  // bound, so 1000 passes through.
  const struct {
    const char* Item;
    std::optional<std::string> Answer;
    const char* Asked;
    const char* Calls;
  } cases[] = {
      {"TBXItem70", std::nullopt, "Reduce Colors|Insert colors of image:|", "nothing"},
      {"TBXItem70", "12", "Reduce Colors|Insert colors of image:|", "ConvertTo(12,0)"},
      {"TBXItem70", "letters", "Reduce Colors|Insert colors of image:|", "ConvertTo(0,0)"},
      {"TBXItem70", "1000", "Reduce Colors|Insert colors of image:|", "ConvertTo(1000,0)"},
      {"TBXItem70", " 7 ", "Reduce Colors|Insert colors of image:|", "ConvertTo(7,0)"},
      {"TBXItem70", "99999999999", "Reduce Colors|Insert colors of image:|", "ConvertTo(0,0)"},
      {"TBXItem39", std::nullopt, "Paint mark|Frequency:|1", "nothing"},
      {"TBXItem39", "", "Paint mark|Frequency:|1", "PaintMark(0,10 20 30)"},
      {"TBXItem39", "3", "Paint mark|Frequency:|1", "PaintMark(3,10 20 30)"},
  };
  for (const auto& c : cases) {
    TScriptedPrompts prompts;
    prompts.Answers = {c.Answer};
    EXPECT_EQ(Plan(c.Item, prompts), c.Calls) << c.Item << " " << c.Answer.value_or("(Cancel)");
    // An assertion, because the next line reads the first element.
    ASSERT_EQ(prompts.Asked.size(), 1u);
    EXPECT_EQ(prompts.Asked[0], c.Asked);
  }
}

TEST(EffectCommands, MakeTileAsksColumnsAndRowsFromOne) {
  TScriptedPrompts prompts;
  // Tile is not set yet, so this prompt is cancelled and no plan results.
  EXPECT_EQ(Plan("maketile", prompts), "nothing");
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"tile 1 1"});
  prompts.Tile = std::make_pair(3, 2);
  TEffectPlan plan;
  EXPECT_EQ(Plan("maketile", prompts, &plan), "MakeTile(3,2)");
  EXPECT_TRUE(plan.SizeChanges);
  EXPECT_TRUE(plan.SilentFailure);
  // The plan carries the counts as well as the operation, so its user can read them without
  // running it.
  EXPECT_EQ(plan.TileColumns, 3);
  EXPECT_EQ(plan.TileRows, 2);
  // The same plan variable is assigned anew here, so the flags below belong to Autocrop and not to
  // the tile command.
  EXPECT_EQ(Plan("Autocrop", prompts, &plan), "AutoCrop(40,1,10 20 30)");
  EXPECT_TRUE(plan.Autocrop);
  EXPECT_TRUE(plan.SizeChanges);
}

TEST(EffectCommands, SameResultsForTheTwinItems) {
  // The first pair is spelled out because the list's element type is deduced from it. The bare
  // braces after it have no type of their own and convert to that one.
  for (const auto& [a, b] : {std::pair{"enh6", "TBXItem45"}, {"TBXItem83", "TBXItem80"}, {"SpTBXItem7", "TBXItem44"}}) {
    TScriptedPrompts prompts;
    EXPECT_EQ(Plan(a, prompts), Plan(b, prompts)) << a;
  }
}

// The preview frame's editing step: OK keeps one undo point (the image
// before), Cancel keeps none and leaves the image and the Undo offered alone.
TEST(EffectCommands, PreviewStepUndoOnOkNoneOnCancel) {
  FakeView view;
  TIEBitmap& image = view.Bitmap();
  image.Allocate(12, 9, ie24RGB);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) image.SetPixel_ie24RGB(x, y, TRGB{uint8_t(20 * x), uint8_t(25 * y), 90});
  TIEBitmap before;
  before.Assign(&image);
  TImageEditor editor(view);
  bool answer = false;
  // Stands in for the preview dialog. The flag is captured by reference, so the test can switch
  // between OK and Cancel without installing the hook again.
  IEProcDialogs().EffectPreviews = [&answer](TIEEffectPreviews& r) {
    if (!answer) return false;
    // The result starts as a copy of the source, and the effect is then computed from the source
    // into it. Returning true is what makes the step take the result over.
    r.Result.Assign(r.Source);
    r.Params->RGBRed = 40;
    IEApplyPreviewEffect(ppeRGB, *r.Params, IEPreviewSourceOf(*r.Source), r.Result, {});
    return true;
  };
  const auto preview = [](TIEImageProc& p) { return p.DoPreviews(ppeRGB); };
  // A cancelled preview makes StepByProc return false, and the undo point prepared for it must be
  // gone again.
  EXPECT_FALSE(editor.StepByProc(preview));
  EXPECT_FALSE(editor.UndoEnabled());
  EXPECT_FALSE(editor.Modified());
  EXPECT_TRUE(SamePixels(image, before));
  answer = true;
  EXPECT_TRUE(editor.StepByProc(preview));
  EXPECT_TRUE(editor.UndoEnabled());
  EXPECT_TRUE(editor.Modified());
  // Automatic undo has to be off again after the step; left on, later work on the same processing
  // object could store undo points of its own.
  EXPECT_FALSE(editor.Proc().GetAutoUndo());
  EXPECT_EQ(image.GetPixel_ie24RGB(0, 0).r, 90 + 40);
  // Cancel after a change: Undo stays offered and still restores the first image.
  answer = false;
  EXPECT_FALSE(editor.StepByProc(preview));
  EXPECT_TRUE(editor.UndoEnabled());
  editor.Undo();
  // Restoring the first image, not the one with red 130, shows that the cancelled second preview
  // did not replace the undo point of the accepted one.
  EXPECT_TRUE(SamePixels(image, before));
  // The hook is global and refers to a local variable of this test, so it must be removed before
  // the variable goes out of scope.
  IEProcDialogs().EffectPreviews = nullptr;
}
