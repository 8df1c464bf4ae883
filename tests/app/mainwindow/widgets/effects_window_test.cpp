// The main window's effect commands, offscreen: every direct command runs
// on a worker and gives the pixels of its operation called directly, with
// one undo point; the window's commands wait meanwhile; Stop leaves the
// image and Undo as they were; the prompts, make tile (with its size guard)
// and the preview commands' undo on OK and Cancel; an effect converted to
// PNG is in the file.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <chrono>

#include "app/mainwindow/dialogs/resolutiondialog.h"
#include "app/mainwindow/effects.h"
#include "app/mainwindow/filetables.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "samepixels.h"
#include "windowfixture.h"

using namespace window_test;

namespace {

using namespace window_test;

class EffectWindow : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    const std::string plasma = Dir.File("pictures/plasma.png");
    ASSERT_TRUE(Succeeds("convert -seed 3 -size 96x64 plasma:fractal -depth 8 '" + plasma + "'"));
    Form = Start(plasma);
    Form->findChild<QLineEdit*>("Hex")->setText("FF8000");
    Original.Assign(&Image());
  }
  void TearDown() override {
    IEProcDialogs().EffectPreviews = nullptr;
    SetImageSizeLimit(0);
    MainWindow::TearDown();
  }
  TIEBitmap& Image() { return Form->Document().Bitmap(); }
  // Triggers an effect and waits until its result is in place.
  void Apply(const std::string& name) {
    QAction* action = Form->Action(name);
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    Wait();
  }
  void Wait() { WaitForWorker(*Form); }
  bool UndoOffered() { return Form->Action("Undo1")->isEnabled(); }
  std::unique_ptr<TMainForm> Form;
  TIEBitmap Original;
};

bool Same(TIEBitmap& a, TIEBitmap& b) {
  return a.GetPixelFormat() == b.GetPixelFormat() && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         SamePixels(a, b);
}

}  // namespace

TEST_F(EffectWindow, EachDirectCommandGivesItsOperationsPixelsWithOneUndoPoint) {
  TEffectInputs inputs;
  inputs.DrawingColor = 0x0080FF;  // FF8000 on the edit toolbar
  struct TNoPrompts : TEffectPrompts {
    std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
      return std::nullopt;
    }
    bool TileSize(int&, int&) override { return false; }
  } noPrompts;
  int commands = 0;
  for (const TEffectCommand& c : EffectCommands()) {
    if (c.Frame == TEffectFrame::Preview || c.Item == "removered") continue;
    const auto plan = PlanEffect(c, inputs, noPrompts);
    if (!plan) continue;  // asks first: below
    SCOPED_TRACE(c.Item);
    ++commands;
    TIEBitmap expected;
    expected.Assign(&Original);
    {
      TIEImageProc proc;
      proc.SetAttachedBitmap(&expected);
      TProcEffectOperations operations(proc);
      plan->Operation(operations);
    }
    EXPECT_FALSE(UndoOffered());
    Apply(c.Item);
    EXPECT_TRUE(Same(Image(), expected));
    EXPECT_TRUE(UndoOffered());
    EXPECT_TRUE(Form->Editor().Modified());
    EXPECT_FALSE(Form->Editor().UndoFromCopy());
    EXPECT_FALSE(Form->findChild<QToolButton*>("EffectStop")->isVisibleTo(Form.get()));
    Form->RunCommand("Undo1");
    EXPECT_TRUE(Same(Image(), Original));
    EXPECT_FALSE(UndoOffered());
  }
  EXPECT_EQ(commands, 39);  // with Autocrop, without Remove Red Eyes
}

// While an effect works, its Stop shows and every command waits; Stop
// leaves the image and the undo point as they were.
TEST_F(EffectWindow, StopLeavesTheImageAndUndoAlone) {
  QToolButton* stop = Form->findChild<QToolButton*>("EffectStop");
  ASSERT_NE(stop, nullptr);
  Form->Action("TBXItem97")->trigger();  // edge detection
  ASSERT_TRUE(Form->EffectRunning());
  EXPECT_TRUE(stop->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->Action("TBXItem77")->isEnabled());
  EXPECT_FALSE(Form->Action("Flip1")->isEnabled());
  Form->RunCommand("Flip1");  // waits: nothing happens
  QTest::mouseClick(stop, Qt::LeftButton);
  Wait();
  EXPECT_TRUE(Same(Image(), Original));
  EXPECT_FALSE(UndoOffered());
  EXPECT_FALSE(Form->Editor().Modified());
  EXPECT_FALSE(stop->isVisibleTo(Form.get()));
  EXPECT_TRUE(Form->Action("TBXItem77")->isEnabled());
  // A stop after an earlier effect: Undo still gives the picture before that one.
  Apply("TBXItem77");
  TIEBitmap blurred;
  blurred.Assign(&Image());
  Form->Action("TBXItem97")->trigger();
  Form->StopEffect();
  Wait();
  EXPECT_TRUE(Same(Image(), blurred));
  EXPECT_TRUE(UndoOffered());
  Form->RunCommand("Undo1");
  EXPECT_TRUE(Same(Image(), Original));
}

TEST_F(EffectWindow, PromptsCancelAndNumbers) {
  Dialogs->InputAnswers = {std::nullopt};
  Apply("TBXItem70");
  EXPECT_EQ(Dialogs->Prompts, std::vector<std::string>{"Reduce Colors|Insert colors of image:|"});
  EXPECT_TRUE(Same(Image(), Original));
  EXPECT_FALSE(UndoOffered());
  Dialogs->InputAnswers = {"4"};
  Apply("TBXItem70");
  EXPECT_TRUE(UndoOffered());
  TIEBitmap expected;
  expected.Assign(&Original);
  {
    TIEImageProc proc;
    proc.SetAttachedBitmap(&expected);
    proc.ConvertTo(4, false);
  }
  EXPECT_TRUE(Same(Image(), expected));
  Form->RunCommand("Undo1");
  Dialogs->InputAnswers = {"2"};
  Apply("TBXItem39");
  EXPECT_EQ(Dialogs->Prompts.back(), "Paint mark|Frequency:|1");
  EXPECT_TRUE(UndoOffered());
  // The box takes the window's message strings (the same in every language).
  Form->RunCommand("Undo1");
  Form->SetLanguage("Deutsch");
  Dialogs->InputAnswers = {std::nullopt};
  Apply("TBXItem70");
  EXPECT_EQ(Dialogs->Prompts.back(), Form->Messages().Get("MsgReduceColors") + "|" +
                                         Form->Messages().Get("MsgInsertColors") + "|");
}

TEST_F(EffectWindow, MakeTileThroughTheResolutionDialogAndItsSizeGuard) {
  Dialogs->RunAnswer = [](QDialog& d) {
    auto* dialog = dynamic_cast<TResolutionDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->windowTitle(), "Make Tile...");
    EXPECT_EQ(dialog->DpiX(), 1);
    EXPECT_EQ(dialog->DpiY(), 1);
    dialog->findChild<QLineEdit*>("Edit1")->setText("3");
    dialog->findChild<QLineEdit*>("Edit2")->setText("2");
    return int(QDialog::Accepted);
  };
  Apply("maketile");
  EXPECT_EQ(Image().GetWidth(), 3 * 96);
  EXPECT_EQ(Image().GetHeight(), 2 * 64);
  EXPECT_EQ(Form->Pane(5)->text(), "288 x 128");
  EXPECT_TRUE(UndoOffered());
  Form->RunCommand("Undo1");
  EXPECT_TRUE(Same(Image(), Original));
  // Beyond the memory: a message, nothing changed, no undo point.
  SetImageSizeLimit(96 * 64 * 3 * 4);
  Apply("maketile");
  EXPECT_TRUE(Same(Image(), Original));
  EXPECT_FALSE(UndoOffered());
  ASSERT_FALSE(Dialogs->Messages.empty());
  EXPECT_NE(Dialogs->Messages.back().find("288 x 128"), std::string::npos);
}

TEST_F(EffectWindow, AutocropAndRemoveRedEyes) {
  EXPECT_FALSE(Form->Action("removered")->isEnabled());  // only with a selection
  // Two red eyes, one inside the selection: that one turns dark, the other
  // and everything outside the selection stay as they were.
  const TRGB eye = IECreateRGB(200, 50, 50), removed = IECreateRGB(0, 38, 25);
  for (const int x0 : {20, 60})
    for (int y = 15; y < 19; ++y)
      for (int x = x0; x < x0 + 4; ++x) Image().SetPixel_ie24RGB(x, y, eye);
  TIEBitmap eyes;
  eyes.Assign(&Image());
  Form->View().Select(10, 10, 40, 30);
  Form->RefreshCommandStates();
  Apply("removered");
  EXPECT_TRUE(UndoOffered());
  for (int y = 0; y < Image().GetHeight(); ++y)
    for (int x = 0; x < Image().GetWidth(); ++x) {
      const bool inEye = x >= 20 && x < 24 && y >= 15 && y < 19, selected = x >= 10 && x <= 40 && y >= 10 && y <= 30;
      if (inEye) ASSERT_EQ(Image().GetPixel_ie24RGB(x, y), removed) << x << "," << y;
      else if (!selected) { ASSERT_EQ(Image().GetPixel_ie24RGB(x, y), eyes.GetPixel_ie24RGB(x, y)) << x << "," << y; }
    }
  EXPECT_EQ(Image().GetPixel_ie24RGB(61, 16), eye);
  Form->RunCommand("Undo1");
  EXPECT_TRUE(Same(Image(), eyes));
  // Autocrop of a frame in the drawing colour around a picture.
  Form->View().DeSelect();
  Form->RunCommand("TBXItem34");  // any change first: autocrop replaces its undo point
  Form->findChild<QLineEdit*>("Hex")->setText("C0C0C0");
  TIEBitmap framed;
  framed.Assign(&Image());
  Apply("Autocrop");
  EXPECT_TRUE(UndoOffered());
  EXPECT_TRUE(Form->Action("Undo2")->isEnabled());
  EXPECT_FALSE(Form->Action("Crop1")->isEnabled());
  EXPECT_LT(Image().GetWidth(), framed.GetWidth());
  Form->RunCommand("Undo1");
  EXPECT_TRUE(Same(Image(), framed));
}

// The preview commands: OK gives one undo point, Cancel none, and the
// dialog is asked for the command's page with the lock on.
TEST_F(EffectWindow, PreviewCommandsUndoOnOkOnly) {
  std::vector<TPreviewsSelection> asked;
  bool confirm = false;
  IEProcDialogs().EffectPreviews = [&](TIEEffectPreviews& r) {
    asked.push_back(r.Pages);
    EXPECT_TRUE(r.LockPreview);
    EXPECT_TRUE(r.Sizeable);
    EXPECT_EQ(r.Width, -1);
    EXPECT_EQ(r.Left, -1);
    if (!confirm) return false;
    r.Result.Assign(r.Source);
    TIPDialogParams p;
    p.Brightness = 30;
    IEApplyPreviewEffect(ppeColorAdjust, p, IEPreviewSourceOf(*r.Source), r.Result, {});
    return true;
  };
  Apply("TBXItem61");
  EXPECT_TRUE(Same(Image(), Original));
  EXPECT_FALSE(UndoOffered());
  EXPECT_FALSE(Form->Editor().Modified());
  confirm = true;
  Apply("TBXItem61");
  EXPECT_FALSE(Same(Image(), Original));
  EXPECT_TRUE(UndoOffered());
  confirm = false;
  for (const TEffectCommand& c : EffectCommands())
    if (c.Frame == TEffectFrame::Preview) Apply(c.Item);
  EXPECT_TRUE(UndoOffered());  // Cancel leaves the Undo offered before
  ASSERT_EQ(asked.size(), 15u);
  EXPECT_EQ(asked[0], ppeColorAdjust);
  EXPECT_EQ(asked.back(), ppeWave);
  Form->RunCommand("Undo1");
  EXPECT_TRUE(Same(Image(), Original));
}

TEST_F(EffectWindow, AnEffectConvertedIsInTheFile) {
  Apply("TBXItem69");  // 2 colours, threshold
  TScriptedDialogs::TSaveChoice choice;
  choice.Name = Dir.File("out/bw.png");
  fs::create_directories(Dir.File("out"));
  for (int p = 1; p <= 44; ++p)
    if (std::string(SaveTypeAt(p).Extension) == ".png") choice.Position = p;
  Dialogs->SaveAnswer = choice;
  Form->RunCommand("TBXItem9");
  ASSERT_TRUE(fs::exists(choice.Name));
  // Only black and white remain.
  EXPECT_EQ(RunOutput("convert '" + choice.Name + "' -format '%k' info:"), "2");
}
