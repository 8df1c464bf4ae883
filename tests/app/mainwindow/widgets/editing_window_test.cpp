// The main window as an editor, offscreen: each image command through its
// action on the 400 x 150 picture (red left half, blue right half) with
// undo restoring the exact pixels, the dialogs driven through their
// widgets, the mouse tools with QTest events on the view, the drawing
// colour's edits, the command states, Convert holding the edit, the
// histogram against numpy and the colour count against PIL, and the
// dialogs' texts in each language.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <sstream>

#include "app/batch/window/formwidgets.h"
#include "app/batch/window/optionsdialog.h"
#include "app/mainwindow/dialogs/canvasdialog.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/dialogs/histogramdialog.h"
#include "app/mainwindow/dialogs/resizedialog.h"
#include "app/mainwindow/dialogs/customselectiondialog.h"
#include "app/mainwindow/dialogs/resolutiondialog.h"
#include "app/mainwindow/dialogs/rotatedialog.h"
#include "app/mainwindow/dialogs/webcolorsdialog.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/histogrambox.h"
#include "display/imageview.h"
#include "display/ruler.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/settings.h"
#include "samepixels.h"
#include "windowfixture.h"

namespace editing_window_test {

namespace {

using namespace window_test;

TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }
const TRGB kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);


class Editor : public EditingWindow {
protected:
  QWidget* Viewport() { return Form->View().viewport(); }
  // The client point of image pixel (x, y)'s centre.
  QPoint At(int x, int y) {
    return QPoint(Form->View().XBmp2Scr(x), Form->View().YBmp2Scr(y));
  }
};

}  // namespace

// Each command changes the pixels by its rule, offers Undo, and Undo gives
// back the exact picture and withdraws itself.
TEST_F(Editor, ImageCommandsAndUndo) {
  const struct {
    const char* name;
    int width, height;
    std::function<void(TIEBitmap&)> check;
  } cases[] = {
      {"Flip1", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kRed); }},
      {"Mirror1", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kBlue); }},
      // The menu's 90 turns counter-clockwise: the top-right corner comes to the top left.
      {"TBXItem52", 150, 400, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kBlue); }},
      {"TBXItem53", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kBlue); }},
      {"TBXItem24", 150, 400, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kRed); }},
      {"Negative1", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(0, 255, 255)); }},
      // Gray levels (21 R + 71 G + 8 B) div 100: red 5355 div 100, blue 2040 div 100.
      {"Grayscale1", 400, 150, [](TIEBitmap& b) {
         EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(53, 53, 53));
         EXPECT_EQ(b.GetPixel_ie24RGB(399, 149), Rgb(20, 20, 20));
         EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
       }},
      {"TBXItem72", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), kBlue); }},
      {"TBXItem71", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(399, 0), Rgb(0, 255, 0)); }},
      {"TBXItem59", 400, 150, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(0, 0, 0)); }},
      {"TBXItem34", 120, 100, [](TIEBitmap& b) { EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(192, 192, 192)); }},
  };
  TIEBitmap original;
  original.Assign(&Image());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
    Trigger(c.name);
    EXPECT_EQ(Image().GetWidth(), c.width);
    EXPECT_EQ(Image().GetHeight(), c.height);
    c.check(Image());
    EXPECT_EQ(Form->Pane(5)->text().toStdString(), std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_TRUE(Form->Action("Undo1")->isEnabled());
    EXPECT_TRUE(Form->Action("Undo2")->isEnabled());
    EXPECT_TRUE(Form->Editor().Modified());
    Trigger("Undo1");
    EXPECT_TRUE(SamePixels(Image(), original));
    EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
    EXPECT_FALSE(Form->Action("Undo2")->isEnabled());
  }
}

TEST_F(Editor, CommandStatesFollowImageSelectionAndClipboard) {
  const char* const needImage[] = {"Flip1", "Mirror1", "TBXItem52", "TBXItem22", "TBXItem23", "TBXItem49",
                                   "Resolution", "TBXItem54", "Histogram", "Negative1", "Grayscale1", "TBXItem59",
                                   "TBXItem71", "TBXItem75", "TBXItem34", "SelectAll", "CustomSelect", "Copy1"};
  for (const char* name : needImage) EXPECT_TRUE(Form->Action(name)->isEnabled()) << name;
  for (const char* name : {"Crop1", "Cut1", "TBXItem20"}) EXPECT_FALSE(Form->Action(name)->isEnabled()) << name;
  Trigger("SelectAll");
  for (const char* name : {"Crop1", "Cut1", "Cut", "TBXItem20"}) EXPECT_TRUE(Form->Action(name)->isEnabled()) << name;
  Trigger("TBXItem20");
  EXPECT_FALSE(Form->View().GetSelected());
  EXPECT_FALSE(Form->Action("Crop1")->isEnabled());
  Trigger("TBXItem10");  // Close
  for (const char* name : needImage) EXPECT_FALSE(Form->Action(name)->isEnabled()) << name;
}

TEST_F(Editor, CropCutCopyAndPasteInTheWindow) {
  Form->View().Select(190, 10, 210, 20);
  Trigger("Copy1");
  Trigger("Crop1");
  EXPECT_EQ(Image().GetWidth(), 20);
  EXPECT_EQ(Image().GetHeight(), 10);
  EXPECT_FALSE(Form->View().GetSelected());
  EXPECT_EQ(Image().GetPixel_ie24RGB(9, 0), kRed);
  EXPECT_EQ(Image().GetPixel_ie24RGB(10, 0), kBlue);
  Trigger("Undo1");
  ASSERT_EQ(Image().GetWidth(), 400);
  // Cut fills the hole with the drawing colour and keeps the background.
  Form->findChild<QLineEdit*>("Hex")->setText("00FF00");
  const TColor background = Form->Editor().Proc().GetBackground();
  Form->View().Select(0, 0, 10, 10);
  Trigger("Cut1");
  EXPECT_EQ(Image().GetPixel_ie24RGB(5, 5), Rgb(0, 255, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(15, 5), kRed);
  EXPECT_EQ(Form->Editor().Proc().GetBackground(), background);
  // Paste into a selection stretches the clipboard's 10 x 10 red square.
  QApplication::processEvents();
  EXPECT_TRUE(Form->Action("Paste1")->isEnabled());
  Form->View().Select(150, 0, 170, 20);
  Trigger("Paste1");
  EXPECT_EQ(Image().GetWidth(), 400);
  EXPECT_EQ(Image().GetPixel_ie24RGB(160, 10), kRed);
  // Without a selection the clipboard becomes a new image: no file, no Undo.
  Form->View().DeSelect();
  Trigger("Paste1");
  EXPECT_EQ(Image().GetWidth(), 10);
  EXPECT_EQ(Form->Pane(4)->text(), "new image");
  EXPECT_TRUE(Form->Document().FileName().empty());
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  EXPECT_EQ(Form->Pane(5)->text(), "10 x 10");
  Trigger("TBXItem21");
  QApplication::processEvents();
  EXPECT_FALSE(Form->Action("Paste1")->isEnabled());
}

TEST_F(Editor, CanvasDialog) {
  Answer<TCanvasDialog>([](TCanvasDialog& d) {
    d.findChild<QLineEdit*>("Edit1")->setText("403");
    d.findChild<QLineEdit*>("Edit2")->setText("153");
    d.findChild<QToolButton*>("a5")->click();
  });
  Trigger("TBXItem49");
  ASSERT_EQ(Image().GetWidth(), 403);
  EXPECT_EQ(Image().GetPixel_ie24RGB(1, 1), Rgb(255, 255, 255));  // the stored white
  EXPECT_EQ(Image().GetPixel_ie24RGB(2, 2), kRed);                // (403 - 400) / 2 = 1.5 -> 2
  Trigger("Undo1");
  // Presets and the both-sizes arrows.
  Answer<TCanvasDialog>([](TCanvasDialog& d) {
    d.findChild<QPushButton*>("Button5")->click();  // 800 x 600
    d.findChild<TUpDown*>("UpDown3")->Step(-1);
    d.findChild<QToolButton*>("a1")->click();
  });
  Trigger("TBXItem49");
  EXPECT_EQ(Image().GetWidth(), 796);
  EXPECT_EQ(Image().GetHeight(), 596);
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 0), kRed);
  // The anchor is stored.
  TCanvasDialog again(nullptr, 1, 1);
  EXPECT_EQ(again.Anchor(), 1);
}

TEST_F(Editor, RotateDialogTurnsClockwise) {
  Answer<TRotateDialog>([](TRotateDialog& d) { d.findChild<QRadioButton*>("RadioButton1")->setChecked(true); });
  Trigger("TBXItem22");
  ASSERT_EQ(Image().GetWidth(), 150);
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 0), kRed);     // the former bottom-left corner
  EXPECT_EQ(Image().GetPixel_ie24RGB(149, 0), kRed);
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 399), kBlue);
  Trigger("Undo1");
  // Cancel changes nothing and offers no Undo.
  Answer<TRotateDialog>([](TRotateDialog&) {}, QDialog::Rejected);
  Trigger("TBXItem22");
  EXPECT_EQ(Image().GetWidth(), 400);
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  // Free 45 with red corners.
  Answer<TRotateDialog>([](TRotateDialog& d) {
    d.findChild<QRadioButton*>("RadioButton4")->setChecked(true);
    d.findChild<QLineEdit*>("Edit1")->setText("45");
    d.findChild<QCheckBox*>("CheckBox7")->setChecked(true);
    d.findChild<TColorButton*>("ElColorCombo1")->SetColor(0x0000FF);
  });
  Trigger("TBXItem22");
  EXPECT_GT(Image().GetWidth(), 390);
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 0), kRed);
}

// The antialias mode is a row of three radio buttons; the one chosen turns
// the picture and is there again at the next opening.
TEST_F(Editor, RotateDialogAntialiasModeIsARowOfRadioButtons) {
  TIEBitmap original;
  original.Assign(&Image());
  const auto rotated = [&original](int mode) {  // free 30 degrees clockwise, white corners
    auto expected = std::make_unique<TIEBitmap>();
    expected->Assign(&original);
    TIEImageProc proc;
    proc.SetAttachedBitmap(expected.get());
    proc.Rotate(330, true, mode, 0xFFFFFF);
    return expected;
  };
  ASSERT_FALSE(SamePixels(*rotated(0), *rotated(2)));  // the modes tell apart on this picture
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Answer<TRotateDialog>([mode](TRotateDialog& d) {
      EXPECT_TRUE(d.findChildren<QComboBox*>().isEmpty());
      auto* group = d.findChild<TRadioGroup*>("sss");
      ASSERT_NE(group, nullptr);
      ASSERT_EQ(group->Count(), 3);
      const char* const captions[] = {"Fast", "Bilinear", "Bicubic"};
      for (int i = 0; i < 3; ++i) {
        QRadioButton* item = group->Item(i);
        EXPECT_EQ(item->text().toStdString(), captions[i]);
        EXPECT_TRUE(item->isVisible());
        if (i > 0) {  // side by side, left to right
          EXPECT_EQ(item->geometry().top(), group->Item(i - 1)->geometry().top());
          EXPECT_GT(item->geometry().left(), group->Item(i - 1)->geometry().right());
        }
      }
      d.findChild<QRadioButton*>("RadioButton4")->setChecked(true);
      d.findChild<QLineEdit*>("Edit1")->setText("30");
      d.findChild<QCheckBox*>("ElRadioGroup1")->setChecked(true);
      d.findChild<QCheckBox*>("CheckBox7")->setChecked(true);
      d.findChild<TColorButton*>("ElColorCombo1")->SetColor(0xFFFFFF);
      group->Item(mode)->click();
    });
    Trigger("TBXItem22");
    EXPECT_TRUE(SamePixels(Image(), *rotated(mode)));
    TRotateDialog again(nullptr);
    EXPECT_EQ(again.findChild<TRadioGroup*>("sss")->ItemIndex(), mode);
    Trigger("Undo1");
  }
}

// A free angle that is no whole number is told with the text typed, in the
// interface language, and turns nothing.
TEST_F(Editor, RotateDialogTellsAFreeAngleThatIsNoNumber) {
  const struct {
    const char* Language;
    const char* Message;
  } cases[] = {{"English", "'4x5' is not a valid integer value"},
               {"Deutsch", "'4x5' ist kein gültiger Integerwert"},
               {"Russian", "'4x5' не является допустимым целым числом"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    Form->SetLanguage(c.Language);
    Dialogs->Messages.clear();
    Answer<TRotateDialog>([](TRotateDialog& d) {
      d.findChild<QRadioButton*>("RadioButton4")->setChecked(true);
      d.findChild<QLineEdit*>("Edit1")->setText("4x5");
    });
    Trigger("TBXItem22");
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0], c.Message);
    EXPECT_EQ(Image().GetWidth(), 400);
  }
  Form->SetLanguage("English");
}

// Tab goes from field to field in the resize dialog, as in any form: the
// arrows beside the edits take no focus; in an edit, Up and Down step as
// they do.
TEST_F(Editor, ResizeDialogTabGoesFromFieldToField) {
  std::vector<std::string> stops;
  Answer<TResizeDialog>([&stops](TResizeDialog& d) {
    d.findChild<QCheckBox*>("GroupBox2")->click();  // percent mode: both pairs of arrows enabled in turn
    d.findChild<QCheckBox*>("GroupBox1")->click();
    // The widgets Tab reaches, in order, from the width.
    QWidget* start = d.findChild<QLineEdit*>("Edit1");
    for (QWidget* w = start->nextInFocusChain(); w != start && stops.size() < 100; w = w->nextInFocusChain())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&d) && w->isEnabled() && w->window() == &d)
        stops.push_back(w->objectName().toStdString());
    QLineEdit* width = d.findChild<QLineEdit*>("Edit1");
    width->setText("100");
    QTest::keyClick(width, Qt::Key_Up);
    EXPECT_EQ(width->text(), "105");  // the up-down's step
    QTest::keyClick(width, Qt::Key_Down);
    QTest::keyClick(width, Qt::Key_Down);
    EXPECT_EQ(width->text(), "95");
  }, QDialog::Rejected);
  Trigger("TBXItem23");
  ASSERT_GE(stops.size(), 2u);
  EXPECT_EQ(stops[0], "Edit2");  // the height next, no arrows between
  for (const std::string& stop : stops) EXPECT_TRUE(stop != "up" && stop != "down") << stop;
  EXPECT_EQ(Image().GetWidth(), 400);  // cancelled
}

// The resize dialog opens with the keys in the width field of its mode, the
// width selected: a width typed at once replaces it.
TEST_F(Editor, ResizeDialogOpensWithTheWidthReadyToBeTypedOver) {
  const auto typeWidth = [](const char* field, const char* typed) {
    return [=](TResizeDialog& d) {
      d.activateWindow();
      ASSERT_TRUE(WaitUntilActive(&d));
      QWidget* focus = d.focusWidget();  // where the dialog's keys go
      ASSERT_NE(focus, nullptr);
      ASSERT_EQ(focus->objectName().toStdString(), field);
      QTest::keyClicks(focus, typed);
      EXPECT_EQ(d.findChild<QLineEdit*>(field)->text().toStdString(), typed);
    };
  };
  Answer<TResizeDialog>(typeWidth("Edit1", "100"));  // pixels, the mode of a first opening
  Trigger("TBXItem23");
  EXPECT_EQ(Image().GetWidth(), 100);
  EXPECT_EQ(Image().GetHeight(), 38);
  Answer<TResizeDialog>([](TResizeDialog& d) {
    d.findChild<QCheckBox*>("GroupBox2")->click();  // percent, kept for the next opening
    d.findChild<QLineEdit*>("Edit3")->setText("400");
  });
  Trigger("TBXItem23");
  EXPECT_EQ(Image().GetWidth(), 400);
  Answer<TResizeDialog>(typeWidth("Edit3", "25"));
  Trigger("TBXItem23");
  EXPECT_EQ(Image().GetWidth(), 100);
}

TEST_F(Editor, ResizeDialogAndRecentSizes) {
  Answer<TResizeDialog>([](TResizeDialog& d) {
    d.findChild<QLineEdit*>("Edit1")->setText("100");
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit2")->text(), "38");  // 37.5 to even
    EXPECT_EQ(d.findChild<QLabel*>("NewSizeT")->text(), "New size: 100 x 38");
    EXPECT_EQ(d.findChild<QLabel*>("OldSizeT")->text(), "Current size: 400 x 150");
  });
  Trigger("TBXItem23");
  EXPECT_EQ(Image().GetWidth(), 100);
  EXPECT_EQ(Image().GetHeight(), 38);
  ASSERT_FALSE(Form->MruLists().Resize.Items().empty());
  EXPECT_EQ(Form->MruLists().Resize.Items().front(), "100x38");
  // Percent mode.
  Answer<TResizeDialog>([](TResizeDialog& d) {
    d.findChild<QCheckBox*>("GroupBox2")->click();
    EXPECT_FALSE(d.findChild<QLineEdit*>("Edit1")->isEnabled());
    d.findChild<QLineEdit*>("Edit3")->setText("50");
  });
  Trigger("TBXItem23");
  EXPECT_EQ(Image().GetWidth(), 50);
  EXPECT_EQ(Image().GetHeight(), 19);
  // A recent entry from the Resize button's list; a malformed one is ignored.
  QMenu* sizes = Form->findChild<QMenu*>("ResizeMRU");
  ASSERT_NE(sizes, nullptr);
  Form->MruLists().Resize.Add("bad");
  emit sizes->aboutToShow();
  for (QAction* a : sizes->actions())
    if (a->text() == "bad") a->trigger();
  EXPECT_EQ(Image().GetWidth(), 50);
  for (QAction* a : sizes->actions())
    if (a->text() == "100x38") a->trigger();
  EXPECT_EQ(Image().GetWidth(), 100);
  Trigger("Undo1");
  EXPECT_EQ(Image().GetWidth(), 50);
}

TEST_F(Editor, ResolutionDialog) {
  Answer<TResolutionDialog>([](TResolutionDialog& d) {
    d.findChild<QPushButton*>("Button1")->click();  // 300 x 300
    d.findChild<QLineEdit*>("Edit1")->setText("303");
    d.findChild<QPushButton*>("Button6")->click();  // Half: 152 and 150
  });
  Trigger("Resolution");
  EXPECT_EQ(Form->Document().IO().Params.DPIX, 152);
  EXPECT_EQ(Form->Document().IO().Params.DPIY, 150);
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
}

TEST_F(Editor, CustomSelectionAndTheColorsSubmenuRule) {
  Answer<TCustomSelectionDialog>([](TCustomSelectionDialog& d) {
    d.findChild<QLineEdit*>("x1")->setText("10");
    d.findChild<QLineEdit*>("y1")->setText("20");
    d.findChild<QLineEdit*>("x2")->setText("100");
    d.findChild<QLineEdit*>("y2")->setText("50");
  });
  Trigger("CustomSelect");
  EXPECT_EQ(Form->View().GetSelectionRect(), (TIERect{10, 20, 110, 70}));
  Answer<TCustomSelectionDialog>([](TCustomSelectionDialog& d) { d.findChild<QLineEdit*>("x2")->setText("x"); });
  Form->View().DeSelect();
  Trigger("CustomSelect");
  EXPECT_FALSE(Form->View().GetSelected());
  // An ellipse with its tool active disables tint and the swaps.
  Trigger("Circle1");
  Form->View().SelectEllipse(10, 10, 50, 40);
  emit Form->Menu("TBXSubmenuItem19")->aboutToShow();
  EXPECT_FALSE(Form->Action("TBXItem59")->isEnabled());
  EXPECT_FALSE(Form->Action("TBXItem73")->isEnabled());
  Trigger("Rectangle1");  // removes the selection
  emit Form->Menu("TBXSubmenuItem19")->aboutToShow();
  EXPECT_TRUE(Form->Action("TBXItem59")->isEnabled());
}

// ---- mouse tools

TEST_F(Editor, SelectionToolsGiveTheirMasks) {
  TIEImageView& view = Form->View();
  TIEMask& mask = *view.GetSelectionMask();
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(10, 10));
  QTest::mouseMove(Viewport(), At(19, 14));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(19, 14));
  EXPECT_EQ(view.GetSelectionRect(), (TIERect{10, 10, 20, 15}));
  EXPECT_TRUE(mask.IsPointInside(19, 14));
  EXPECT_FALSE(mask.IsPointInside(20, 14));

  Trigger("Circle1");
  EXPECT_FALSE(view.GetSelected());  // choosing a tool removes the selection
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(20, 20));
  QTest::mouseMove(Viewport(), At(59, 39));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(59, 39));
  EXPECT_TRUE(mask.IsPointInside(40, 30));  // centre
  EXPECT_TRUE(mask.IsPointInside(20, 30));  // left end of the middle row
  EXPECT_FALSE(mask.IsPointInside(20, 20));  // corner
  EXPECT_EQ(view.GetSelectionRect(), (TIERect{20, 20, 60, 40}));

  Trigger("Polygon1");
  for (const QPoint& p : {At(10, 10), At(50, 10), At(10, 50)}) QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(10, 10));  // back on the first corner closes it
  ASSERT_TRUE(view.GetSelected());
  EXPECT_TRUE(mask.IsPointInside(11, 11));
  EXPECT_TRUE(mask.IsPointInside(11, 47));
  EXPECT_FALSE(mask.IsPointInside(45, 45));

  Trigger("Lasso1");
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(100, 100));
  for (const QPoint& p : {At(140, 100), At(140, 140), At(100, 140)}) QTest::mouseMove(Viewport(), p);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(100, 140));
  ASSERT_TRUE(view.GetSelected());
  EXPECT_TRUE(mask.IsPointInside(120, 120));
  EXPECT_FALSE(mask.IsPointInside(150, 120));
}

TEST_F(Editor, MagicWandModes) {
  // A red frame with a blue hole at (30..39, 30..39) inside the red half,
  // and a second red island in the blue half.
  TIEBitmap& b = Image();
  for (int y = 30; y < 40; ++y)
    for (int x = 30; x < 40; ++x) b.SetPixel_ie24RGB(x, y, kBlue);
  for (int y = 60; y < 70; ++y)
    for (int x = 250; x < 260; ++x) b.SetPixel_ie24RGB(x, y, kRed);
  Form->View().Update();
  TIEImageView& view = Form->View();
  TIEMask& mask = *view.GetSelectionMask();
  Trigger("Magicwand1");
  const struct {
    TIEMagicWandMode mode;
    bool hole, island;
  } cases[] = {{TIEMagicWandMode::Inclusive, true, false},
               {TIEMagicWandMode::Exclusive, false, false},
               {TIEMagicWandMode::Global, false, true}};
  for (const auto& c : cases) {
    view.SetMagicWandMode(c.mode);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(5, 5));
    ASSERT_TRUE(view.GetSelected());
    EXPECT_TRUE(mask.IsPointInside(199, 149)) << int(c.mode);
    EXPECT_FALSE(mask.IsPointInside(200, 0)) << int(c.mode);
    EXPECT_EQ(mask.IsPointInside(35, 35), c.hole) << int(c.mode);
    EXPECT_EQ(mask.IsPointInside(255, 65), c.island) << int(c.mode);
  }
  // The tolerance lets the blue hole in as well.
  view.SetMagicWandMode(TIEMagicWandMode::Exclusive);
  view.SetMagicWandTolerance(255);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(5, 5));
  EXPECT_TRUE(mask.IsPointInside(399, 149));
}

TEST_F(Editor, FillPencilEyeDropperAndTheOutsidePress) {
  Trigger("picker1");
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(250, 50));
  EXPECT_EQ(Form->findChild<QLineEdit*>("Hex")->text(), "0000FF");
  EXPECT_EQ(Form->findChild<QLineEdit*>("b")->text(), "255");
  QTest::mouseMove(Viewport(), At(10, 50));
  EXPECT_EQ(Form->findChild<QLineEdit*>("Hex")->text(), "FF0000");
  QTest::mouseMove(Viewport(), At(410, 50));  // beyond the right edge: picking stops
  EXPECT_EQ(Form->findChild<QLineEdit*>("Hex")->text(), "FF0000");
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(410, 50));

  Form->findChild<QLineEdit*>("Hex")->setText("00ff00");
  Trigger("Fill1");
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(10, 10));
  EXPECT_EQ(Image().GetPixel_ie24RGB(199, 149), Rgb(0, 255, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(200, 0), kBlue);
  EXPECT_TRUE(Form->Action("Undo1")->isEnabled());
  Trigger("Undo1");
  EXPECT_EQ(Image().GetPixel_ie24RGB(199, 149), kRed);

  Trigger("pen1");
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(20, 100));
  EXPECT_EQ(Image().GetPixel_ie24RGB(20, 100), Rgb(0, 255, 0));
  QTest::mouseMove(Viewport(), At(30, 100));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(30, 100));
  for (int x = 20; x <= 30; ++x) EXPECT_EQ(Image().GetPixel_ie24RGB(x, 100), Rgb(0, 255, 0)) << x;
  EXPECT_EQ(Image().GetPixel_ie24RGB(20, 101), kRed);
  Trigger("Undo1");  // one undo point for the stroke
  EXPECT_EQ(Image().GetPixel_ie24RGB(25, 100), kRed);

  // 7 pixels outside keeps the selection, 8 removes it.
  Trigger("scroll1");
  Form->RunCommand("fit3");
  Form->resize(1000, 700);
  QApplication::processEvents();
  TIEImageView& view = Form->View();
  view.Select(0, 0, 50, 50);
  const QPoint origin = At(0, 0);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, origin + QPoint(-7, 10));
  EXPECT_TRUE(view.GetSelected());
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, origin + QPoint(-8, 10));
  EXPECT_FALSE(view.GetSelected());
}

// The pen takes its width from the Options once they are confirmed (read
// then, not from the settings file at each press).
TEST_F(Editor, PenWidthFollowsTheOptions) {
  Form->findChild<QLineEdit*>("Hex")->setText("00ff00");
  Trigger("pen1");
  const auto stroke = [this](int y) {
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(100, y));
    QTest::mouseMove(Viewport(), At(120, y));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(120, y));
  };
  stroke(50);
  EXPECT_EQ(Image().GetPixel_ie24RGB(110, 50), Rgb(0, 255, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(110, 51), kRed);  // width 1
  Dialogs->RunAnswer = [](QDialog& d) {
    if (!qobject_cast<TOptionsDialog*>(&d)) return int(QDialog::Rejected);
    d.findChild<QSpinBox*>("penwidth")->setValue(5);
    d.accept();  // stores the values, as OK does
    return int(QDialog::Accepted);
  };
  Trigger("Options");
  stroke(100);
  EXPECT_EQ(Image().GetPixel_ie24RGB(110, 102), Rgb(0, 255, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(110, 103), kRed);
}

// A colour typed in an edit takes effect with Return, which hands the keys
// back to the picture (Ctrl+C and Ctrl+Z act on it again); Return on a text
// that is no colour gives back the colour's own.
TEST_F(Editor, ReturnInAColourEditGivesTheViewItsFocus) {
  Form->activateWindow();
  ASSERT_TRUE(WaitUntilActive(Form.get()));
  QLineEdit* hex = Form->findChild<QLineEdit*>("Hex");
  for (const auto& [name, typed, shown] : {std::tuple{"Hex", "00ff00", "00FF00"}, {"Hex", "zz", "00FF00"},
                                           {"r", "128", "80FF00"}}) {
    QLineEdit* edit = Form->findChild<QLineEdit*>(name);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    ASSERT_TRUE(edit->hasFocus()) << typed;
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(hex->text().toStdString(), shown) << typed;
    EXPECT_FALSE(edit->hasFocus()) << typed;
    EXPECT_TRUE(Form->View().hasFocus()) << typed << ": " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  }
  // Ctrl+Z now undoes the picture's last step.
  Trigger("Mirror1");
  ASSERT_EQ(Image().GetPixel_ie24RGB(0, 0), kBlue);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 0), kRed);
}

TEST_F(Editor, ColourEditsStayInStep) {
  QLineEdit* r = Form->findChild<QLineEdit*>("r");
  QLineEdit* hex = Form->findChild<QLineEdit*>("Hex");
  r->setText("300");
  EXPECT_EQ(r->text(), "255");
  EXPECT_EQ(hex->text(), "FF0000");
  hex->setText("ff800");  // five characters: nothing yet
  EXPECT_EQ(r->text(), "255");
  hex->setText("ff8000");
  EXPECT_EQ(hex->text(), "FF8000");
  EXPECT_EQ(Form->findChild<QLineEdit*>("g")->text(), "128");
  r->clear();
  EXPECT_EQ(hex->text(), "FF8000");
  r->setText("abc");
  EXPECT_EQ(r->text(), "0");
  EXPECT_EQ(hex->text(), "008000");
  // The web colours dialog: aqua names CYAN; OK takes its colour.
  Answer<TWebColorsDialog>([](TWebColorsDialog& d) {
    const int aqua = 2;  // third row of the table
    QTest::mouseClick(d.Chart().viewport(), Qt::LeftButton, {}, QPoint(aqua * 15 + 7, 7));
    EXPECT_EQ(d.findChild<QLineEdit*>("Hex")->text(), "CYAN");
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit3")->text(), "00FFFF");
  });
  Trigger("webcolor");
  EXPECT_EQ(hex->text(), "00FFFF");
  Answer<TWebColorsDialog>([](TWebColorsDialog&) {});
  Trigger("webcolor");
  EXPECT_EQ(hex->text(), "FFFFFF");  // no pick: white
}

TEST_F(Editor, CoordinatesPaneAndRulerMarkers) {
  Form->Action("coords")->setChecked(true);
  Form->Action("ShowRulers")->trigger();
  QApplication::processEvents();
  QTest::mouseMove(Viewport(), At(399, 10));
  EXPECT_EQ(Form->Pane(9)->text(), "(399,10)");
  EXPECT_EQ(Form->findChild<TIERuler*>("HorizRuler")->GetMarkerPos(), 399);
  EXPECT_EQ(Form->findChild<TIERuler*>("VertRuler")->GetMarkerPos(), 10);
  QTest::mouseMove(Viewport(), At(400, 10));
  EXPECT_EQ(Form->Pane(9)->text(), "(400,10)");
  QTest::mouseMove(Viewport(), At(405, 10));
  EXPECT_FALSE(Form->Pane(9)->isVisibleTo(Form.get()));
}

// An edited picture converted to PNG holds the edit.
TEST_F(Editor, ConvertWritesTheEdit) {
  Trigger("Mirror1");
  TScriptedDialogs::TSaveChoice choice;
  choice.Name = Dir.File("out/mirrored.png");
  fs::create_directories(Dir.File("out"));
  choice.Position = 4;
  for (int p = 1; p <= 44; ++p)
    if (std::string(SaveTypeAt(p).Extension) == ".png") choice.Position = p;
  Dialogs->SaveAnswer = choice;
  Trigger("TBXItem9");
  ASSERT_TRUE(fs::exists(choice.Name));
  const std::string pixel = RunOutput("convert '" + choice.Name + "' -format '%[pixel:p{0,0}]' info:");
  EXPECT_TRUE(pixel == "blue" || pixel == "srgb(0,0,255)") << pixel;
}

// ---- oracles

TEST_F(Editor, HistogramCountsAgreeWithNumpyAndColourCountWithPIL) {
  if (PythonWithPIL().empty()) GTEST_SKIP() << "PIL missing";
  const std::string noise = Dir.File("pictures/noise.png");
  ASSERT_TRUE(Succeeds("convert -size 64x48 xc: +noise Random -depth 8 '" + noise + "'"));
  ASSERT_TRUE(Form->OpenImageFile(noise));
  THistogramDialog dialog(Form.get(), Form->View());
  std::ostringstream ours;
  for (int channel = 0; channel < 4; ++channel) {
    dialog.Box().SetKind(static_cast<TIEHistogramKind>(channel));
    for (int level = 0; level < 256; ++level) ours << dialog.Box().Count(level) << ' ';
  }
  // Gray by the library's weights: (21 r + 71 g + 8 b) / 100.
  const std::string numpy = RunOutput(PythonWithPIL() + " -c \"\nimport numpy as np\nfrom PIL import Image\n"
                                      "a = np.asarray(Image.open('" + noise + "').convert('RGB')).astype(np.int64)\n"
                                      "g = (a[...,0]*21 + a[...,1]*71 + a[...,2]*8) // 100\n"
                                      "out = []\nfor c in [g, a[...,0], a[...,1], a[...,2]]:\n"
                                      "    out += list(np.bincount(c.ravel(), minlength=256))\n"
                                      "print(' '.join(map(str, out)) + ' ', end='')\n\"");
  EXPECT_EQ(ours.str(), numpy);
  Form->Action("TBXItem54")->trigger();
  const std::string colours = RunOutput(PythonWithPIL() + " -c \"from PIL import Image; "
                                        "print(len(Image.open('" + noise + "').convert('RGB').getcolors(1 << 24)), end='')\"");
  ASSERT_FALSE(Dialogs->Messages.empty());
  EXPECT_EQ(Dialogs->Messages.back(), "The number of unique colors in this image is " + colours + ".");
}

// ---- languages

TEST_F(Editor, DialogTextsInEachLanguage) {
  const auto check = [](QDialog& dialog, const std::vector<TTextRow>& rows, const std::string& language) {
    for (const TTextRow& row : rows) {
      if (row.Component.find('.') != std::string::npos) continue;  // private strings
      const std::string* text = row.In(language);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(ComponentText(&dialog, row.Component, row.Property), *text) << row.Component << " " << language;
    }
  };
  for (const char* language : {LangGerman, LangRussian, LangEnglish}) {
    Form->SetLanguage(language);
    const auto show = [&](QDialog& d, const std::vector<TTextRow>& rows) {
      d.show();
      if (std::string(language) != LangEnglish) check(d, rows, language);
      d.close();
    };
    TCanvasDialog canvas(Form.get(), 10, 10);
    show(canvas, TCanvasDialog::Texts());
    TResolutionDialog resolution(Form.get(), 72, 72);
    show(resolution, TResolutionDialog::Texts());
    TRotateDialog rotate(Form.get());
    show(rotate, TRotateDialog::Texts());
    TCustomSelectionDialog custom(Form.get());
    show(custom, TCustomSelectionDialog::Texts());
    TResizeDialog resize(Form.get(), 10, 10);
    show(resize, TResizeDialog::Texts());
    if (std::string(language) == LangGerman) {
      EXPECT_EQ(resize.findChild<QLabel*>("OldSizeT")->text(), "Aktuelle Größe: 10 x 10");
    }
    THistogramDialog histogram(Form.get(), Form->View());
    show(histogram, THistogramDialog::Texts());
    TWebColorsDialog web(Form.get());
    show(web, TWebColorsDialog::Texts());
  }
  // Back in English the dialogs show their design texts.
  TRotateDialog rotate(Form.get());
  rotate.show();
  EXPECT_EQ(rotate.windowTitle(), "Rotate image");
  EXPECT_EQ(rotate.findChild<QCheckBox*>("CheckBox7")->text(), "Color:");
  EXPECT_EQ(Form->Action("Undo1")->text(), "Undo");
}

}  // namespace editing_window_test
