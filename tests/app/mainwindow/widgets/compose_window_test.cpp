// The main window's composing commands offscreen, each through its menu
// item and its real dialog: the masks (built-in, missing, turned, from a
// file), "Add image...", "Add text...", "New image..." and the captures with
// a scripted screen; undo restoring the exact pixels; the dialogs' texts in
// each language. The captures of a real X display run under Xvfb.
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/common/imagecompose.h"
#include "app/mainwindow/composing.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/dialogs/addimagedialog.h"
#include "app/mainwindow/dialogs/addtextdialog.h"
#include "app/mainwindow/dialogs/newimagedialog.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "app/mainwindow/widgets/screencapture.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "samepixels.h"
#include "windowfixture.h"

using namespace window_test;

namespace {

TRGB CRgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

// A screen whose pictures the test gives.
struct TScriptedScreen : TScreenCapture {
  bool Available = true;
  std::optional<QImage> Picture;
  std::vector<TCaptureKind> Asked;
  bool Supported() const override { return Available; }
  std::optional<QImage> Capture(TCaptureKind kind, QWidget&) override {
    Asked.push_back(kind);
    return Picture;
  }
};

class Composer : public EditingWindow {
protected:
  void SetUp() override {
    EditingWindow::SetUp();
    if (IsSkipped()) return;
    Before.Assign(&Image());
  }
  // A picture file made by ImageMagick.
  std::string Make(const std::string& name, const std::string& spec) {
    const std::string path = Dir.File("pictures/" + name);
    EXPECT_TRUE(Succeeds("convert " + spec + " '" + path + "'")) << spec;
    return path;
  }
  void ExpectUndoRestores() {
    ASSERT_TRUE(Form->Action("Undo1")->isEnabled()) << (Dialogs->Messages.empty() ? "" : Dialogs->Messages.back());
    Trigger("Undo1");
    EXPECT_TRUE(SamePixels(Image(), Before));
    EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  }
  TIEBitmap Before;
};

}  // namespace

// A frame beside the program: the image keeps its size, loses no pixel
// format to alpha, stays one layer, and Undo gives it back.
TEST_F(Composer, MaskFromTheProgramsFrames) {
  const std::string frames = Dir.File("frames/");
  fs::create_directories(frames);
  // mask.jpg: a white border of 20 pixels around black (a white corner: not inverted).
  ASSERT_TRUE(Succeeds("convert -size 100x100 xc:white -fill black -draw 'rectangle 20,20 79,79' '" + frames +
                       "mask.jpg'"));
  Form->SetMaskFolder(frames);
  Trigger("mask1");
  EXPECT_EQ(Image().GetWidth(), 400);
  EXPECT_EQ(Image().GetHeight(), 150);
  EXPECT_FALSE(Image().HasAlphaChannel());
  EXPECT_EQ(Image().GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Image().GetPixel_ie24RGB(2, 2), CRgb(255, 255, 255));   // the border covers
  EXPECT_EQ(Image().GetPixel_ie24RGB(150, 75), CRgb(255, 0, 0));    // the middle shows the image
  EXPECT_EQ(Image().GetPixel_ie24RGB(250, 75), CRgb(0, 0, 255));
  EXPECT_TRUE(Dialogs->Messages.empty());
  ExpectUndoRestores();

  // "Elegy" without its frame: the warning names the path; nothing changes.
  Trigger("mask8");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "File " + frames + "mask7.jpg not found !");
  EXPECT_TRUE(SamePixels(Image(), Before));
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
}

// "Rotate mask" turns the frame first; a frame from a file is not inverted
// even with a black corner; the program's own frames are all there.
TEST_F(Composer, MaskTurnedAndFromAFile) {
  const std::string frames = Dir.File("frames/");
  fs::create_directories(frames);
  // White on the left half, dark gray on the right (a JPEG keeps it from
  // pure black): turned, white covers the bottom, the top shows the image.
  ASSERT_TRUE(Succeeds("convert -size 60x40 xc:white -fill 'rgb(40,40,40)' -draw 'rectangle 30,0 59,39' '" +
                       frames + "mask1.jpg'"));
  Form->SetMaskFolder(frames);
  Trigger("RotateMask");
  EXPECT_TRUE(Form->Action("RotateMask")->isChecked());
  Trigger("mask2");
  EXPECT_EQ(Image().GetPixel_ie24RGB(100, 145), CRgb(255, 255, 255));
  const TRGB top = Image().GetPixel_ie24RGB(100, 5);
  EXPECT_GT(top.r, 200);
  EXPECT_LT(top.g, 20);
  Trigger("Undo1");
  Trigger("RotateMask");

  // From a file: black with a white middle; black lets the image show.
  const std::string file = Make("frame.png", "-size 40x40 xc:black -fill white -draw 'rectangle 10,10 29,29'");
  Dialogs->RunAnswer = [file](QDialog& d) {
    auto* dialog = dynamic_cast<QFileDialog*>(&d);
    if (!dialog || d.objectName() != "OpenIEImageDialog1") return int(QDialog::Rejected);
    dialog->selectFile(QString::fromStdString(file));
    return int(QDialog::Accepted);
  };
  Trigger("maskfile");
  EXPECT_EQ(Image().GetPixel_ie24RGB(5, 5), CRgb(255, 0, 0));          // black frame: the image
  EXPECT_EQ(Image().GetPixel_ie24RGB(200, 75), CRgb(255, 255, 255));   // white middle covers
  ExpectUndoRestores();

  // Every built-in frame is delivered and readable.
  for (int n = 1; n <= MaskFrameCount; ++n) {
    TIEBitmap frame;
    std::string error;
    EXPECT_TRUE(LoadFramePicture(MaskFramePath("", n), frame, error)) << n << " " << error;
  }
}

// A mask, an added picture and an added text work on a worker: the command
// returns at once with the progress bar and Stop showing, the window handles
// its events meanwhile, and the result holds the pixels of the routines
// called directly, with one undo point, and at chosen points the values
// worked out by hand from the picture before. Stop leaves the image and Undo
// as they were.
TEST_F(Composer, MaskPictureAndTextRunOnAWorkerWithStop) {
  // Large enough for the work to outlast a few of the window's timer ticks.
  Form.reset();
  Form = Start(Make("large.png", "-size 1500x1200 gradient:red-blue"));
  Before.Assign(&Image());
  const std::string frames = Dir.File("frames/");
  fs::create_directories(frames);
  ASSERT_TRUE(Succeeds("convert -size 100x100 xc:white -fill black -draw 'rectangle 20,20 79,79' '" + frames +
                       "mask.jpg'"));
  Form->SetMaskFolder(frames);
  const std::string mark = Make("mark.png", "-size 60x30 xc:lime -size 60x30 xc:white +append");
  Answer<TAddImageDialog>([mark](TAddImageDialog& d) {
    d.findChild<QLineEdit*>("Edit3")->setText(QString::fromStdString(mark));
    d.findChild<TColorButton*>("Panel3")->SetColor(0xFFFFFF);
    d.findChild<QLineEdit*>("Edit4")->setText("180");
    d.findChild<QRadioButton*>("ElRadioButton2")->setChecked(true);
    d.findChild<QLineEdit*>("Edit1")->setText("30");
    d.findChild<QLineEdit*>("Edit2")->setText("40");
  });
  QToolButton* stop = Form->findChild<QToolButton*>("EffectStop");
  ASSERT_NE(stop, nullptr);
  // The value of a channel with the share a (0 to 1) of over laid on under.
  const auto blend = [](int over, int under, double a) { return over * a + under * (1 - a); };
  const auto expect = [&](const char* command, const std::function<void(TIEBitmap&)>& direct,
                          const std::function<void()>& handWorked) {
    SCOPED_TRACE(command);
    // Stopped at once: nothing changes.
    Form->Action(command)->trigger();
    ASSERT_TRUE(Form->EffectRunning());
    EXPECT_TRUE(stop->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->findChild<QProgressBar*>("ProgressBar1")->isVisibleTo(Form.get()));
    EXPECT_FALSE(Form->Action(command)->isEnabled());  // the commands wait
    QTest::mouseClick(stop, Qt::LeftButton);
    WaitForWorker(*Form);
    EXPECT_TRUE(SamePixels(Image(), Before));
    EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
    EXPECT_TRUE(Dialogs->Messages.empty());
    TIEBitmap expected;  // the dialog's values are kept by now
    expected.Assign(&Before);
    direct(expected);
    EXPECT_FALSE(SamePixels(expected, Before));
    // Run to its end while a timer of the window keeps firing.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    Form->Action(command)->trigger();
    ASSERT_TRUE(Form->EffectRunning());
    WaitForWorker(*Form);
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(stop->isVisibleTo(Form.get()));
    EXPECT_TRUE(SamePixels(Image(), expected));
    EXPECT_EQ(Image().GetWidth(), expected.GetWidth());
    handWorked();
    ExpectUndoRestores();
  };
  expect("mask1", [&](TIEBitmap& image) {
    TIEBitmap frame;
    std::string error;
    ASSERT_TRUE(LoadFramePicture(frames + "mask.jpg", frame, error));
    LayMaskFrame(image, frame, false, true, Form->View().GetBackground());
  }, [&] {
    // The 100 x 100 frame stretched over 1500 x 1200: its border of 20 is
    // 300 columns and 240 rows of white; inside, the picture.
    for (const auto& [x, y] : {std::pair{100, 600}, {1400, 600}, {750, 100}, {750, 1100}})
      EXPECT_EQ(Image().GetPixel_ie24RGB(x, y), CRgb(255, 255, 255)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{750, 600}, {400, 300}, {1100, 900}})
      EXPECT_EQ(Image().GetPixel_ie24RGB(x, y), Before.GetPixel_ie24RGB(x, y)) << x << "," << y;
  });
  expect("addimage", [&](TIEBitmap& image) {
    TIEBitmap picture;
    std::string error;
    ASSERT_TRUE(LoadRegisteredPicture(mark, picture, error));
    LayPictureOver(image, picture, 0xFFFFFF, 30, 40, 180);
  }, [&] {
    // The 120 x 30 mark at (30, 40), lime at 180 / 255 over the picture on
    // its left half; its white half and what lies outside it stay.
    for (const auto& [x, y] : {std::pair{30, 40}, {60, 55}, {89, 69}}) {
      const TRGB under = Before.GetPixel_ie24RGB(x, y), p = Image().GetPixel_ie24RGB(x, y);
      EXPECT_NEAR(p.r, blend(0, under.r, 180 / 255.0), 1) << x << "," << y;
      EXPECT_NEAR(p.g, blend(255, under.g, 180 / 255.0), 1) << x << "," << y;
      EXPECT_NEAR(p.b, blend(0, under.b, 180 / 255.0), 1) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{90, 40}, {149, 69}, {29, 50}, {60, 39}, {60, 70}})
      EXPECT_EQ(Image().GetPixel_ie24RGB(x, y), Before.GetPixel_ie24RGB(x, y)) << x << "," << y;
  });
  // Three lines on a box of the image's width, 40 % of the image showing.
  Answer<TAddTextDialog>([](TAddTextDialog& d) {
    d.findChild<QPlainTextEdit*>("Memo1")->setPlainText("A caption\nover the picture\n1500 x 1200");
    d.findChild<TColorButton*>("Panel1")->SetColor(0x00FFFF);
    d.findChild<QLineEdit*>("Edit1")->setText("40");
    d.findChild<QRadioButton*>("XPRadioButton3")->setChecked(true);
    d.findChild<QLineEdit*>("Edit2")->setText("-20");
    d.findChild<QLineEdit*>("Edit3")->setText("500");
    d.findChild<QCheckBox*>("CheckBox1")->setCheckState(Qt::Checked);
    QFont font("DejaVu Sans");
    font.setPixelSize(60);
    d.SetTextFont(font, 0x800000);
  });
  expect("addtext", [&](TIEBitmap& image) {
    TAddTextDialog dialog(Form.get());
    TTextBox box;
    std::string bad;
    ASSERT_TRUE(dialog.Caption(box, bad));
    ASSERT_EQ(box.Lines.size(), 3u);
    const TTextBoxRect r = AddTextBox(image, box);
    EXPECT_EQ(r.Width, 1500);
    EXPECT_GT(r.Height, 150);
  }, [&] {
    // The box from (-20, 500) over the image's width, 60 % yellow over 40 %
    // of the picture where no glyph is (the lines end far left of x 1400);
    // above it and right of it the picture.
    for (const auto& [x, y] : {std::pair{1400, 510}, {1479, 600}}) {
      const TRGB under = Before.GetPixel_ie24RGB(x, y), p = Image().GetPixel_ie24RGB(x, y);
      EXPECT_NEAR(p.r, blend(255, under.r, 0.6), 1) << x << "," << y;
      EXPECT_NEAR(p.g, blend(255, under.g, 0.6), 1) << x << "," << y;
      EXPECT_NEAR(p.b, blend(0, under.b, 0.6), 1) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{1400, 499}, {1480, 600}, {1499, 510}})
      EXPECT_EQ(Image().GetPixel_ie24RGB(x, y), Before.GetPixel_ie24RGB(x, y)) << x << "," << y;
  });
}

// "Add image...": the dialog's values decide; 0 leaves the image, 255 lays
// the picture opaque but for its transparent colour, a negative X cuts it,
// "Center" centres it; Undo restores the copy; the values are kept.
TEST_F(Composer, AddImage) {
  // 100 x 40: green on the left half, white on the right.
  const std::string file = Make("mark.png", "-size 50x40 xc:lime -size 50x40 xc:white +append");
  const auto answer = [this, file](const char* transparency, bool centre, const char* x, const char* y) {
    Answer<TAddImageDialog>([=](TAddImageDialog& d) {
      d.findChild<QLineEdit*>("Edit3")->setText(QString::fromStdString(file));
      d.findChild<TColorButton*>("Panel3")->SetColor(0xFFFFFF);
      d.findChild<QLineEdit*>("Edit4")->setText(transparency);
      d.findChild<QRadioButton*>(centre ? "ElRadioButton1" : "ElRadioButton2")->setChecked(true);
      d.findChild<QLineEdit*>("Edit1")->setText(x);
      d.findChild<QLineEdit*>("Edit2")->setText(y);
    });
  };
  answer("0", false, "10", "10");
  Trigger("addimage");
  EXPECT_TRUE(SamePixels(Image(), Before));
  ExpectUndoRestores();

  answer("255", false, "-30", "10");
  Trigger("addimage");
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 20), CRgb(0, 255, 0));    // picture column 30
  EXPECT_EQ(Image().GetPixel_ie24RGB(19, 20), CRgb(0, 255, 0));   // column 49
  EXPECT_EQ(Image().GetPixel_ie24RGB(20, 20), CRgb(255, 0, 0));   // white: the image shows
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 9), CRgb(255, 0, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(0, 50), CRgb(255, 0, 0));
  ExpectUndoRestores();

  answer("255", true, "0", "0");
  Trigger("addimage");
  EXPECT_EQ(Image().GetPixel_ie24RGB(150, 55), CRgb(0, 255, 0));  // (400 - 100) / 2, (150 - 40) / 2
  EXPECT_EQ(Image().GetPixel_ie24RGB(149, 55), CRgb(255, 0, 0));
  EXPECT_EQ(Image().GetPixel_ie24RGB(150, 54), CRgb(255, 0, 0));
  // After another edit, Undo undoes that edit.
  TIEBitmap watermarked;
  watermarked.Assign(&Image());
  Trigger("Negative1");
  Trigger("Undo1");
  EXPECT_TRUE(SamePixels(Image(), watermarked));

  // A file that is not there: nothing happens, no message; the values are kept.
  Answer<TAddImageDialog>([this](TAddImageDialog& d) {
    d.findChild<QLineEdit*>("Edit3")->setText(QString::fromStdString(Dir.File("none.png")));
  });
  Trigger("addimage");
  EXPECT_TRUE(SamePixels(Image(), watermarked));
  EXPECT_TRUE(Dialogs->Messages.empty());
  TAddImageDialog again(Form.get());
  EXPECT_EQ(again.FileName(), Dir.File("none.png"));
  EXPECT_TRUE(again.Centre());
  EXPECT_EQ(again.Transparency(), 255);
}

// The transparent colour's button opens the colour dialog at the colour last
// chosen in it (kept between runs), not at the button's colour; Cancel
// keeps both.
TEST_F(Composer, AddImageColourDialogStartsAtItsLastColour) {
  // Answers the colour dialog that the click opens: the colour it opened
  // at, then chosen (OK) or nothing (Cancel).
  const auto pick = [](TColorButton* button, std::optional<QColor> chosen) {
    QColor opened;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      opened = dialog->currentColor();
      if (chosen) {
        dialog->setCurrentColor(*chosen);
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    button->click();
    return opened;
  };
  {
    TAddImageDialog dialog(Form.get());
    auto* button = dialog.findChild<TColorButton*>("Panel3");
    EXPECT_EQ(button->Color(), 0xFFFFFFu);
    EXPECT_EQ(pick(button, QColor(0, 128, 255)), QColor(0, 0, 0));  // the dialog's own colour: black at first
    EXPECT_EQ(button->Color(), 0xFF8000u);
    button->SetColor(0x0000FF);
    EXPECT_EQ(pick(button, std::nullopt), QColor(0, 128, 255));
    EXPECT_EQ(button->Color(), 0x0000FFu);
    dialog.StoreSettings();
  }
  TAddImageDialog again(Form.get());
  auto* button = again.findChild<TColorButton*>("Panel3");
  EXPECT_EQ(button->Color(), 0x0000FFu);
  EXPECT_EQ(pick(button, QColor(10, 20, 30)), QColor(0, 128, 255));
  EXPECT_EQ(button->Color(), 0x1E140Au);
}

// "Add text...": the box at the bottom spanning the image, blended at
// (100 - transparency) % where no glyph is; rows above it unchanged; a bad
// custom X changes nothing; the values are kept.
TEST_F(Composer, AddText) {
  Answer<TAddTextDialog>([](TAddTextDialog& d) {
    d.findChild<QPlainTextEdit*>("Memo1")->setPlainText("First line\nSecond");
    d.findChild<TColorButton*>("Panel1")->SetColor(0x00FF00);  // green box
    d.findChild<QLineEdit*>("Edit1")->setText("30");
    d.findChild<QRadioButton*>("XPRadioButton2")->setChecked(true);
    d.findChild<QCheckBox*>("CheckBox1")->setCheckState(Qt::Checked);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    d.SetTextFont(font, 0x000000);
  });
  Trigger("addtext");
  TAddTextDialog dialog(Form.get());
  TTextBox box;
  std::string bad;
  ASSERT_TRUE(dialog.Caption(box, bad));
  EXPECT_EQ(box.Lines, (std::vector<std::string>{"First line", "Second"}));
  const TTextBoxRect r = TextBoxRect(box, 400, 150);
  EXPECT_EQ(r.Width, 400);
  EXPECT_GT(r.Height, 0);
  EXPECT_EQ(r.Top, 150 - r.Height);
  // 30 % image, 70 % green: red 255 * 0.3 = 76.5 -> 76 or 77; green 255 * 0.7 = 178.5.
  for (const int x : {0, 3, 398}) {
    const TRGB p = Image().GetPixel_ie24RGB(x, 149);
    const bool left = x < 200;
    EXPECT_NEAR(left ? p.r : p.b, 76.5, 1) << x;
    EXPECT_NEAR(p.g, 178.5, 1) << x;
  }
  EXPECT_EQ(Image().GetPixel_ie24RGB(3, r.Top - 1), CRgb(255, 0, 0));
  ExpectUndoRestores();

  Answer<TAddTextDialog>([](TAddTextDialog& d) {
    d.findChild<QRadioButton*>("XPRadioButton3")->setChecked(true);
    d.findChild<QLineEdit*>("Edit2")->setText("1O");
  });
  Trigger("addtext");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "'1O' is not a valid integer value");
  EXPECT_TRUE(SamePixels(Image(), Before));
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  // The stored values come back, the font among them.
  TAddTextDialog stored(Form.get());
  EXPECT_EQ(stored.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "First line\nSecond");
  EXPECT_EQ(stored.TextFont().pixelSize(), 14);
  EXPECT_EQ(stored.findChild<QCheckBox*>("CheckBox1")->checkState(), Qt::Checked);
  // "Default": white, top, opaque box; the text stays.
  stored.findChild<QPushButton*>("Button3")->click();
  ASSERT_TRUE(stored.Caption(box, bad));
  EXPECT_EQ(box.Place, TTextBoxPlace::Top);
  EXPECT_EQ(box.BoxColor, 0xFFFFFFu);
  EXPECT_EQ(box.Transparency, 0);
  EXPECT_EQ(box.Lines.size(), 2u);
}

// "New image...": the design values give 320 x 240 white at 96 dpi with no
// file and nothing to undo; a bad text or Cancel change nothing; the pixel
// format of the image before is kept; Half and Double.
TEST_F(Composer, NewImage) {
  Answer<TNewImageDialog>([](TNewImageDialog& d) {
    d.findChild<QLineEdit*>("Edit1")->setText("321");
    d.findChild<QPushButton*>("Button6")->click();  // Half: 160 x 120
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit1")->text(), "160");
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit2")->text(), "120");
    d.findChild<QPushButton*>("Button7")->click();  // Double
    d.findChild<QPushButton*>("Button5")->click();  // 1024 x 768
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit2")->text(), "768");
    d.findChild<QLineEdit*>("Edit1")->setText("320");
    d.findChild<QLineEdit*>("Edit2")->setText("240");
  });
  Trigger("TBXItem18");
  EXPECT_EQ(Image().GetWidth(), 320);
  EXPECT_EQ(Image().GetHeight(), 240);
  EXPECT_EQ(Image().GetPixel_ie24RGB(319, 239), CRgb(255, 255, 255));
  EXPECT_EQ(Form->Document().IO().Params.DPIX, 96);
  EXPECT_EQ(Form->Document().IO().Params.DPIY, 96);
  EXPECT_EQ(Form->Pane(4)->text(), "new image");
  EXPECT_EQ(Form->Pane(5)->text(), "320 x 240");
  EXPECT_TRUE(Form->Document().FileName().empty());
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  EXPECT_FALSE(Form->Action("Next1")->isEnabled());

  TIEBitmap blank;
  blank.Assign(&Image());
  Answer<TNewImageDialog>([](TNewImageDialog& d) { d.findChild<QLineEdit*>("Edit5")->setText("9x"); });
  Trigger("TBXItem18");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "'9x' is not a valid integer value");
  Answer<TNewImageDialog>([](TNewImageDialog& d) { d.findChild<QLineEdit*>("Edit1")->setText("0"); });
  Trigger("TBXItem18");
  Answer<TNewImageDialog>([](TNewImageDialog& d) { d.findChild<QLineEdit*>("Edit1")->setText("1000"); },
                          QDialog::Rejected);
  Trigger("TBXItem18");
  EXPECT_EQ(Dialogs->Messages.size(), 2u);
  EXPECT_TRUE(SamePixels(Image(), blank));
  // Cancel still keeps the values.
  EXPECT_EQ(TNewImageDialog::Settings().Section(), "new_image");
  TNewImageDialog stored(Form.get());
  EXPECT_EQ(stored.findChild<QLineEdit*>("Edit1")->text(), "1000");

  // A 1-bit image stays 1-bit; the colour and resolution are the dialog's.
  Image().SetPixelFormat(ie1g);
  Answer<TNewImageDialog>([](TNewImageDialog& d) {
    d.findChild<QLineEdit*>("Edit1")->setText("33");
    d.findChild<QLineEdit*>("Edit2")->setText("7");
    d.findChild<QLineEdit*>("Edit5")->setText("300");
    d.findChild<TColorButton*>("ElColorCombo1")->SetColor(0x000000);
  });
  Trigger("TBXItem18");
  EXPECT_EQ(Image().GetPixelFormat(), ie1g);
  EXPECT_EQ(Image().GetWidth(), 33);
  EXPECT_EQ(Image().GetPixelAsRGB(32, 6), CRgb(0, 0, 0));
  EXPECT_EQ(Form->Document().IO().Params.DPIX, 300);
}

// The captures with a scripted screen: a picture becomes the untitled image;
// a cancelled capture or a display without X11 change nothing.
TEST_F(Composer, CaptureEndings) {
  auto screen = std::make_unique<TScriptedScreen>();
  TScriptedScreen* s = screen.get();
  Form->SetScreenCapture(std::move(screen));
  s->Available = false;
  Trigger("TBXItem55");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "Screen capture works on an X11 display only.");
  EXPECT_TRUE(SamePixels(Image(), Before));
  s->Available = true;
  Trigger("TBXItem56");  // cancelled
  EXPECT_TRUE(SamePixels(Image(), Before));
  EXPECT_EQ(Form->Document().FileName(), Picture);
  QImage picture(50, 40, QImage::Format_ARGB32);
  picture.fill(QColor(0x12, 0x34, 0x56));
  s->Picture = picture;
  Trigger("TBXItem57");
  EXPECT_EQ(Image().GetWidth(), 50);
  EXPECT_EQ(Image().GetHeight(), 40);
  EXPECT_EQ(Image().GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Image().GetPixel_ie24RGB(49, 39), CRgb(0x12, 0x34, 0x56));
  EXPECT_TRUE(Form->Document().FileName().empty());
  EXPECT_EQ(Form->Pane(4)->text(), "new image");
  EXPECT_FALSE(Form->Action("Undo1")->isEnabled());
  EXPECT_FALSE(Form->Action("Previous1")->isEnabled());
  Trigger("TBXItem58");
  Trigger("TBXItem55");
  EXPECT_EQ(s->Asked, (std::vector<TCaptureKind>{TCaptureKind::Area, TCaptureKind::Window, TCaptureKind::Object,
                                                 TCaptureKind::Desktop}));
}

TEST_F(Composer, DialogTextsInEachLanguage) {
  for (const char* language : {LangGerman, LangRussian}) {
    Form->SetLanguage(language);
    const auto check = [language](QDialog& d, const std::vector<TTextRow>& rows) {
      d.show();
      for (const TTextRow& row : rows)
        EXPECT_EQ(ComponentText(&d, row.Component, row.Property), *row.In(language)) << row.Component;
      d.close();
    };
    TAddImageDialog image(Form.get());
    check(image, TAddImageDialog::Texts());
    TAddTextDialog text(Form.get());
    check(text, TAddTextDialog::Texts());
    TNewImageDialog blank(Form.get());
    check(blank, TNewImageDialog::Texts());
    if (std::string(language) == LangGerman) { EXPECT_EQ(blank.windowTitle(), "Neues Bild erstellen"); }
  }
}

// A picture framed, watermarked and captioned, then converted: the file
// holds every pixel the window shows.
TEST_F(Composer, FramedCaptionedAndConverted) {
  const std::string frames = Dir.File("frames/");
  fs::create_directories(frames);
  ASSERT_TRUE(Succeeds("convert -size 100x100 xc:white -fill black -draw 'rectangle 10,10 89,89' '" + frames +
                       "mask.jpg'"));
  Form->SetMaskFolder(frames);
  Trigger("mask1");
  const std::string mark = Make("mark.png", "-size 30x20 xc:yellow");
  Answer<TAddImageDialog>([mark](TAddImageDialog& d) {
    d.findChild<QLineEdit*>("Edit3")->setText(QString::fromStdString(mark));
    d.findChild<QLineEdit*>("Edit4")->setText("200");
    d.findChild<QRadioButton*>("ElRadioButton1")->setChecked(true);
  });
  Trigger("addimage");
  Answer<TAddTextDialog>([](TAddTextDialog& d) {
    d.findChild<QPlainTextEdit*>("Memo1")->setPlainText("Caption");
    d.findChild<QRadioButton*>("XPRadioButton2")->setChecked(true);
  });
  Trigger("addtext");
  TMainDialogs::TSaveChoice choice;
  choice.Name = Dir.File("out/framed.png");
  fs::create_directories(Dir.File("out"));
  for (int p = 1; p <= 44; ++p)
    if (std::string(SaveTypeAt(p).Extension) == ".png") choice.Position = p;
  Dialogs->SaveAnswer = choice;
  Trigger("TBXItem9");
  ASSERT_TRUE(fs::exists(choice.Name));
  TIEImageIO io;
  io.LoadFromFile(choice.Name);
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(SamePixels(*io.WorkingBitmap(), Image()));
  EXPECT_FALSE(SamePixels(*io.WorkingBitmap(), Before));
}
