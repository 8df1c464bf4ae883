// The forms' rules: the output panel's switches and buttons, the format
// options' TIFF colours and sizes, the advanced options' resize exclusions
// and buttons, the Options' "Default" and "Cancel", and the preview as a
// person sees it.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/formatoptionsdialog.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/optionsdialog.h"
#include "app/batch/window/outputpanel.h"
#include "app/batch/window/renamedialog.h"
#include "app/mainwindow/languages.h"
#include "batchwindow_fixture.h"
#include "display/imageview.h"

namespace formrules_test {

namespace fs = std::filesystem;

namespace {

// Drives the batch window's forms as live offscreen widgets, finds their controls by object name,
// and compares enabled states, values and stored settings with the rules expected. Each test
// builds its own forms on the fixture's Services, whose fields must hold the dialog answers before
// the click that asks for them. What a form stores on accept goes to the settings folder that
// MORVANE_HOME names, where ReadSettings or a second form in the same test finds it. The steps
// inside a test build on one another, since a widget keeps the state the step before left, so
// their order matters.
class FormRules : public BatchWindowTest {
protected:
  // A control of the right name but another class gives null, just as a missing one does. The
  // failure recorded here does not stop the test, so a caller that uses the result at once would
  // then dereference null.
  template <class T> static T* Find(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Looks the control up as a plain QWidget, so one call serves labels, edits and buttons alike.
  // isEnabled also reports false when a parent is disabled, not only when the control itself is.
  static bool Enabled(QWidget& root, const char* name) { return Find<QWidget>(root, name)->isEnabled(); }
};

TEST_F(FormRules, TheOutputPanelsSwitches) {
  TAdvancedOptionsDialog advanced(nullptr, Services);
  TOutputPanel panel(nullptr, advanced, Services);
  EXPECT_EQ(panel.objectName(), "Form11");
  EXPECT_FALSE(Enabled(panel, "DirectoryEdit2"));  // as designed
  Find<QCheckBox>(panel, "fstructure")->click();
  for (const char* name : {"Label3", "DirectoryEdit2", "TBXItem3"}) EXPECT_TRUE(Enabled(panel, name)) << name;
  // This box outranks "fstructure", which is still checked from the step before: the second
  // folder's edit goes grey although its own switch is on.
  Find<QCheckBox>(panel, "CheckBox3")->click();  // the same as the input folder
  for (const char* name : {"DirectoryEdit1", "fstructure", "TBXItem1", "TBXItem2", "DirectoryEdit2", "TBXItem3"})
    EXPECT_FALSE(Enabled(panel, name)) << name;
  // With the box off again DirectoryEdit2 comes back without another click on "fstructure", so its
  // state follows from both boxes together.
  Find<QCheckBox>(panel, "CheckBox3")->click();
  EXPECT_TRUE(Enabled(panel, "DirectoryEdit2"));
  Find<QCheckBox>(panel, "Rename")->click();
  for (const char* name : {"Label4", "newname", "Button4"}) EXPECT_TRUE(Enabled(panel, name)) << name;
  Find<QCheckBox>(panel, "ChangeCase")->click();
  for (const char* name : {"case1", "case2", "caseext"}) EXPECT_TRUE(Enabled(panel, name)) << name;
  Find<QCheckBox>(panel, "CheckBox1")->click();  // advanced options off
  EXPECT_FALSE(Enabled(panel, "Button1"));

  // The output types without options, and the stored choice.
  QComboBox* types = Find<QComboBox>(panel, "combobox2");
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the loop
  // emits it by hand to run the panel's reaction.
  for (int type : {11, 13, 16, 17, 23, 30, 43}) {
    types->setCurrentIndex(type);
    emit types->activated(type);
    EXPECT_FALSE(Enabled(panel, "Button2")) << type;
  }
  types->setCurrentIndex(10);
  emit types->activated(10);
  EXPECT_TRUE(Enabled(panel, "Button2"));
  // The choice is in the settings as soon as it is activated; nothing has to be accepted first.
  EXPECT_EQ(ReadSettings().ReadString("batch_bottom", "combobox2_ItemIndex", ""), "10");
  std::string page;
  // Runs inside the click on Button2, while the modal dialog exists, and so can read which tab the
  // panel opened for the chosen type. Type 10 must lead to the page TabSheet5 with the caption
  // PCC.
  Services.RunAnswer = [&page](QDialog& dialog) {
    auto& tabs = *dialog.findChild<QTabWidget*>("ElPageControl1");
    page = dialog.objectName().toStdString() + " " + tabs.currentWidget()->objectName().toStdString() + " " +
           tabs.tabText(tabs.currentIndex()).toStdString();
    return int(QDialog::Rejected);
  };
  Find<QPushButton>(panel, "Button2")->click();
  EXPECT_EQ(page, "Form7 TabSheet5 PCC");
  // The answer is replaced before the next dialog because the first one dereferences the
  // ElPageControl1 it looks up, which would crash on a form without that tab control.
  Services.RunAnswer = [&page](QDialog& dialog) {
    page = dialog.objectName().toStdString();
    return int(QDialog::Rejected);
  };
  Find<QPushButton>(panel, "Button4")->click();
  EXPECT_EQ(page, "Form28");
}

// A check box turned through the accessibility tree's Toggle action (which
// changes its state without a click) sets what depends on it as a click
// does: each dependent control is enabled exactly when the box says so.
TEST_F(FormRules, CheckBoxesToggledWithoutAClickKeepTheirDependentsInStep) {
  TAdvancedOptionsDialog advanced(nullptr, Services);
  TOutputPanel panel(nullptr, advanced, Services);
  TFormatOptionsDialog options(nullptr, Services);
  // Form is a reference, so the rows act on the panel and dialog built above. EnabledWhenChecked
  // is false for boxes that switch their dependents off: with pdf_actsize checked, true == false
  // gives false, and Edit20 must be disabled.
  const struct {
    QWidget& Form;
    const char* Box;
    std::vector<const char*> Dependents;
    bool EnabledWhenChecked;
  } cases[] = {
      {panel, "fstructure", {"Label3", "DirectoryEdit2", "TBXItem3", "fstructure2"}, true},
      {panel, "Rename", {"Label4", "newname", "Button4"}, true},
      {panel, "ChangeCase", {"case1", "case2", "caseext"}, true},
      {panel, "CheckBox1", {"Button1"}, true},
      {options, "pdf_actsize", {"Label26", "Label9", "Edit20", "Edit21"}, false},
      {options, "pdf_customsize", {"pdf_papersize"}, false},
  };
  for (const auto& c : cases) {
    QCheckBox* box = Find<QCheckBox>(c.Form, c.Box);
    ASSERT_NE(box, nullptr);
    // Qt keeps and owns the interface it returns, so the test does not delete it.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(spoken, nullptr);
    ASSERT_NE(spoken->actionInterface(), nullptr);
    // Two turns test both directions whatever state the box starts in, and leave it as it was
    // found.
    for (int turn = 0; turn < 2; ++turn) {
      const bool before = box->isChecked();
      spoken->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      // Stops the test if the action did nothing; otherwise the checks below would merely compare
      // the starting state with itself.
      ASSERT_NE(box->isChecked(), before) << c.Box;
      for (const char* name : c.Dependents)
        EXPECT_EQ(Enabled(c.Form, name), box->isChecked() == c.EnabledWhenChecked) << c.Box << " " << name;
    }
  }
}

TEST_F(FormRules, TheOutputFolderFromTheDialogOrABrowser) {
  TAdvancedOptionsDialog advanced(nullptr, Services);
  TOutputPanel panel(nullptr, advanced, Services);
  // The panel asks this callback for the browser's folder when TBXItem1 is clicked, so no folder
  // dialog has to be answered for it.
  panel.CurrentFolder = [] { return std::string("/photos/2012"); };
  Find<QToolButton>(panel, "TBXItem1")->click();
  EXPECT_EQ(Find<QLineEdit>(panel, "DirectoryEdit1")->text(), "/photos/2012");
  Services.Folder = "/out";
  Find<QToolButton>(panel, "TBXItem2")->click();
  EXPECT_EQ(Find<QLineEdit>(panel, "DirectoryEdit1")->text(), "/out");
  EXPECT_EQ(Services.Titles.back(), "Select reference root folder");
  Services.Folder.clear();  // Cancel keeps the folder
  Find<QToolButton>(panel, "TBXItem2")->click();
  EXPECT_EQ(Find<QLineEdit>(panel, "DirectoryEdit1")->text(), "/out");
}

TEST_F(FormRules, ThePreviewShowsTheSelectedPicture) {
  TAdvancedOptionsDialog advanced(nullptr, Services);
  TOutputPanel panel(nullptr, advanced, Services);
  panel.show();
  TIEImageIO halves;
  ASSERT_TRUE(halves.WorkingBitmap()->Allocate(80, 100, ie24RGB));
  // The corners given to FillRect are inclusive: columns 0 to 39 and 40 to 79 make two equal
  // halves of the 80. A colour holds red in its low byte, so 0x0000FF is red and 0xFF0000 blue.
  halves.WorkingBitmap()->FillRect(0, 0, 39, 99, 0x0000FF);    // red
  halves.WorkingBitmap()->FillRect(40, 0, 79, 99, 0xFF0000);  // blue
  halves.SaveToFile(Dir.File("halves.png"));
  // The temporary stream creates a file of zero bytes and closes it at the end of the statement,
  // before the preview opens it.
  std::ofstream(Dir.File("empty.png"));
  panel.ShowPreview(Dir.File("empty.png"));
  panel.WaitForPreview();
  EXPECT_TRUE(panel.Preview().IsEmpty());
  // There is no wait between the two requests, so this also checks that the later picture is the
  // one left showing, whatever becomes of the missing one.
  panel.ShowPreview(Dir.File("missing.png"));
  panel.ShowPreview(Dir.File("halves.png"));  // loaded on a worker
  panel.WaitForPreview();
  ASSERT_FALSE(panel.Preview().IsEmpty());
  const QImage shot = panel.Preview().grab().toImage();
  // The picture's place inside the view, converted from bitmap to view coordinates. Column 80 and
  // row 100 lie one past the last pixel, so the differences are the full shown width and height.
  const QRect shown(panel.Preview().XBmp2Scr(0), panel.Preview().YBmp2Scr(0),
                    panel.Preview().XBmp2Scr(80) - panel.Preview().XBmp2Scr(0),
                    panel.Preview().YBmp2Scr(100) - panel.Preview().YBmp2Scr(0));
  // A quarter and three quarters of the width fall near bitmap columns 20 and 60, far from the
  // edge at 40, so smoothing during scaling cannot mix the two colours.
  EXPECT_EQ(QColor(shot.pixel(shown.left() + shown.width() / 4, shown.center().y())), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(shown.left() + shown.width() * 3 / 4, shown.center().y())), QColor(0, 0, 255));
  Find<QCheckBox>(panel, "CheckBox2")->click();  // off: blank, and nothing more is shown
  EXPECT_TRUE(panel.Preview().IsEmpty());
  panel.ShowPreview(Dir.File("halves.png"));
  // Waiting before the check gives a load started by mistake time to arrive and be noticed.
  panel.WaitForPreview();
  EXPECT_TRUE(panel.Preview().IsEmpty());
}

// TIFF: the photometric moves the colours and the colours the photometric.
TEST_F(FormRules, TheTIFFColoursAndPhotometricFollowEachOther) {
  // The numbers are item indices. Among the colours 0 is 1 bit, 1 is 4 bits, 2 is 8 bits and 4 is
  // 24 bits. In the first row a click on photometric 0 moves the colours from 4 to 2. Choice
  // differs from the clicked group's starting index in every row, so each click is a real change.
  struct TCase {
    const char* Clicked;
    int Photometric, Colours;  // before
    int Choice;                // the item clicked
    int WantPhotometric, WantColours;
  } const cases[] = {
      {"TIFFPho", 2, 4, 0, 0, 2},  // white is zero: 24 bits become 8
      {"TIFFPho", 2, 0, 1, 1, 0},  // black is zero: 1 bit stays
      {"TIFFPho", 2, 2, 5, 5, 4},  // CMYK: 24 bits
      {"TIFFPho", 2, 4, 3, 3, 2},  // palette: 8 bits
      {"TIFFPho", 2, 1, 4, 4, 1},  // mask: nothing
      {"TIFFCol", 2, 4, 0, 1, 0},  // 1 bit: black is zero
      {"TIFFCol", 0, 4, 0, 0, 0},  // 1 bit with white is zero: kept
      {"TIFFCol", 2, 4, 1, 3, 1},  // 4 bits: palette
      {"TIFFCol", 5, 4, 2, 3, 2},  // 8 bits from CMYK: palette
      {"TIFFCol", 1, 4, 2, 1, 2},  // 8 bits with black is zero: kept
      {"TIFFCol", 3, 2, 4, 3, 4},  // 24 bits: nothing
  };
  TFormatOptionsDialog dialog(nullptr, Services);
  auto* photometric = Find<TRadioGroup>(dialog, "TIFFPho");
  auto* colours = Find<TRadioGroup>(dialog, "TIFFCol");
  for (const TCase& c : cases) {
    // Both groups are set anew for each row, so no row depends on the result of the one before.
    photometric->SetItemIndex(c.Photometric);
    colours->SetItemIndex(c.Colours);
    Find<TRadioGroup>(dialog, c.Clicked)->Item(c.Choice)->click();
    EXPECT_EQ(photometric->ItemIndex(), c.WantPhotometric) << c.Clicked << " " << c.Choice;
    EXPECT_EQ(colours->ItemIndex(), c.WantColours) << c.Clicked << " " << c.Choice;
  }
}

TEST_F(FormRules, TheFormatOptionsTiesSizesDefaultAndCancel) {
  TFormatOptionsDialog dialog(nullptr, Services);
  Find<QSpinBox>(dialog, "Edit4")->setValue(120);  // the quality edit: the slider stops at 100
  EXPECT_EQ(Find<QSlider>(dialog, "TrackBar13")->value(), 100);
  Find<QSlider>(dialog, "TrackBar1")->setValue(30);
  EXPECT_EQ(Find<QSpinBox>(dialog, "Edit5")->value(), 30);
  Find<QSpinBox>(dialog, "jp2rate")->setValue(500);
  EXPECT_EQ(Find<QSlider>(dialog, "TrackBar2")->value(), 500);
  Find<QCheckBox>(dialog, "pdf_actsize")->click();
  for (const char* name : {"Label26", "Label9", "Edit20", "Edit21"}) EXPECT_FALSE(Enabled(dialog, name)) << name;
  Find<QCheckBox>(dialog, "pdf_customsize")->click();
  EXPECT_FALSE(Enabled(dialog, "pdf_papersize"));
  Find<TRadioGroup>(dialog, "RadioGroup16")->SetItemIndex(1);  // TGA compression RLE: kept like the others
  dialog.accept();
  EXPECT_EQ(ReadSettings().ReadString("format_options", "RadioGroup16_ItemIndex", ""), "1");
  // The enabled state is stored beside the value: pdf_actsize was checked above, which disabled
  // Edit20.
  EXPECT_EQ(ReadSettings().ReadString("format_options", "Edit20_Enabled", ""), "False");

  TFormatOptionsDialog again(nullptr, Services);
  EXPECT_EQ(Find<TRadioGroup>(again, "RadioGroup16")->ItemIndex(), 1);
  EXPECT_EQ(Find<QSlider>(again, "TrackBar13")->value(), 100);
  Find<QPushButton>(again, "Button1")->click();  // "&Default"
  EXPECT_EQ(Find<QSpinBox>(again, "Edit4")->value(), 75);
  EXPECT_EQ(Find<TRadioGroup>(again, "pdf_compression")->ItemIndex(), 0);  // "RLE", not the design's "JPEG"
  EXPECT_TRUE(Find<QCheckBox>(again, "pdf_actsize")->isChecked());  // left as it is
  EXPECT_TRUE(Enabled(again, "Edit20"));
  EXPECT_EQ(Find<QLineEdit>(again, "pdf_creator")->text(), "Morvane");
  Find<QLineEdit>(again, "pdf_title")->setText("abandoned");
  again.reject();  // "Cancel": what was stored comes back
  // The edit returns as 100, the slider's limit, and not as the 120 entered at the start or the 75
  // that "Default" had put there.
  EXPECT_EQ(Find<QSpinBox>(again, "Edit4")->value(), 100);
  EXPECT_EQ(Find<QLineEdit>(again, "pdf_title")->text(), "");
}

TEST_F(FormRules, TheAdvancedOptionsResizeExclusions) {
  TAdvancedOptionsDialog dialog(nullptr, Services);
  const auto box = [&dialog](const char* name) { return dialog.findChild<QGroupBox*>(name); };
  // QGroupBox has no click method, and setChecked does not send clicked. The helper therefore
  // flips the box and emits the signal itself with the new state, as a user's click would.
  const auto click = [&box](const char* name) {
    box(name)->setChecked(!box(name)->isChecked());
    emit box(name)->clicked(box(name)->isChecked());
  };
  // Larger and smaller may be on together, and so may landscape and portrait, but turning on one
  // pair clears the other, and plain resize excludes all four. The clicks below walk through these
  // changes on one dialog.
  click("ElGroupBox2");  // larger
  click("ElGroupBox3");  // smaller: combined with larger
  EXPECT_TRUE(box("ElGroupBox2")->isChecked());
  click("ElGroupBox4");  // landscape: unchecks resize, larger and smaller
  EXPECT_FALSE(box("ElGroupBox2")->isChecked());
  EXPECT_FALSE(box("ElGroupBox3")->isChecked());
  click("ElGroupBox5");
  EXPECT_TRUE(box("ElGroupBox4")->isChecked());  // landscape and portrait combine
  click("ElGroupBox1");  // resize: unchecks the four
  EXPECT_FALSE(box("ElGroupBox4")->isChecked());
  EXPECT_FALSE(box("ElGroupBox5")->isChecked());
  // Besides clearing plain resize, this leaves a conditional resize on for the crop step below to
  // clear.
  click("ElGroupBox2");
  EXPECT_FALSE(box("ElGroupBox1")->isChecked());
  click("ElGroupBox13");  // crop unchecks the conditional resizes
  EXPECT_FALSE(box("ElGroupBox2")->isChecked());
}

TEST_F(FormRules, TheAdvancedOptionsButtons) {
  TAdvancedOptionsDialog dialog(nullptr, Services);
  EXPECT_EQ(dialog.Pages().count(), 7);
  // Page indices count from zero, so this is the sixth of the seven pages.
  EXPECT_EQ(dialog.Pages().widget(5)->objectName(), "TabSheet7");  // the masks before "Other"
  dialog.findChild<QPlainTextEdit*>("Memo1")->setPlainText("(c) %c");
  dialog.findChild<QCheckBox*>("CheckBox3")->setChecked(true);
  dialog.accept();
  // A snapshot of the whole settings file right after accept. The later comparisons with it show
  // that neither "Reset all" with "Cancel" nor saving to a named file changes the store.
  const std::string stored = ReadWholeFile(Dir.File("home/settings.ini"));

  // "Reset all" and "Cancel": the store comes back.
  dialog.findChild<QPushButton*>("Button3")->click();
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBox3")->isChecked());
  EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText().isEmpty());
  dialog.reject();
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("CheckBox3")->isChecked());
  EXPECT_EQ(ReadWholeFile(Dir.File("home/settings.ini")), stored);

  // Settings files: ".mvn" added to a name without extension only.
  Services.SaveName = Dir.File("night");
  ASSERT_TRUE(dialog.SaveToFile());
  EXPECT_TRUE(fs::exists(Dir.File("night.mvn")));
  Services.SaveName = Dir.File("night.txt");
  ASSERT_TRUE(dialog.SaveToFile());
  EXPECT_TRUE(fs::exists(Dir.File("night.txt")));
  EXPECT_FALSE(fs::exists(Dir.File("night.txt.mvn")));
  EXPECT_EQ(ReadWholeFile(Dir.File("home/settings.ini")), stored);  // the store is not written
  // A file whose watermark text is empty leaves the memo's text.
  dialog.findChild<QPlainTextEdit*>("Memo1")->setPlainText("kept");
  dialog.findChild<QCheckBox*>("CheckBox3")->setChecked(true);
  // The file names only the check box and has no entry for the memo. The box is checked just
  // before, so finding it unchecked after the load proves that the file was read.
  std::ofstream(Dir.File("plain.mvn")) << "[advanced_options]\nFormVersion=0\nCheckBox3_Checked=false\n";
  Services.OpenName = Dir.File("plain.mvn");
  ASSERT_TRUE(dialog.LoadFromFile());
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "kept");
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBox3")->isChecked());

  SetLanguage(LangGerman);
  ApplyFormTexts(&dialog, AdvancedOptionsTexts(), LangGerman);
  dialog.ShowVariables();
  ASSERT_EQ(Services.Messages.size(), 1u);
  // Compares only the first line of the message, up to the line break before the list of
  // variables. The size assertion above makes index 0 valid.
  EXPECT_EQ(Services.Messages[0].substr(0, Services.Messages[0].find('\n')), "Verfügbare Variablen:");

  Services.Font = QFont("DejaVu Serif", 14);
  dialog.ChooseFont();
  // QFont reports the family that was asked for, not the one found, so the check does not need
  // this font to be installed.
  EXPECT_EQ(dialog.WatermarkFont().Family, "DejaVu Serif");
  EXPECT_EQ(dialog.WatermarkFont().PointSize, 14);
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("Memo1")->font().family(), "DejaVu Serif");
  Services.Color = 0x00FF00;
  // The unchecked group box ElGroupBox22 disables its children, and a disabled button ignores
  // click, so the scripted green is not taken until the group is checked below.
  dialog.findChild<TColorPanel*>("acolor")->click();  // the step is off: its controls too
  EXPECT_EQ(dialog.Current().Int("acolor_Color"), 0xFFFFFF);
  dialog.findChild<QGroupBox*>("ElGroupBox22")->setChecked(true);
  dialog.findChild<TColorPanel*>("acolor")->click();
  EXPECT_EQ(dialog.Current().Int("acolor_Color"), 0x00FF00);
}

TEST_F(FormRules, TheOptionsDefaultAndCancel) {
  TOptionsDialog options(nullptr, Services);
  EXPECT_EQ(Find<TRadioGroup>(options, "PCDGroup")->ItemIndex(), 4);  // design: "16 Base"
  // The scripted colour reaches wtop through the click; the reject that follows must throw it away
  // again.
  Services.Color = 0x0000FF;
  Find<TColorPanel>(options, "wtop")->click();
  options.reject();  // "Cancel": the colour as stored
  EXPECT_EQ(Find<TColorPanel>(options, "wtop")->Color(), 14804712u);
  Find<TRadioGroup>(options, "selmode")->SetItemIndex(2);
  Find<QPushButton>(options, "Button1")->click();  // "Default"
  // "Default" has values of its own and is no return to the design: this group starts at 4 and
  // goes to 3.
  EXPECT_EQ(Find<TRadioGroup>(options, "PCDGroup")->ItemIndex(), 3);  // "4 Base"
  EXPECT_EQ(options.SelectionMode(), 0);
  // Changed after "Default" and before accept, so the store must hold both the reset values and
  // this later edit.
  Find<QCheckBox>(options, "TIFFPreview")->setChecked(false);
  options.accept();
  EXPECT_EQ(ReadSettings().ReadString("options", "TIFFPreview_Checked", ""), "False");
  EXPECT_EQ(ReadSettings().ReadString("options", "PCDGroup_ItemIndex", ""), "3");
  int help = 0;
  options.OnPostScriptHelp = [&help] { ++help; };
  QLabel* link = Find<QLabel>(options, "PostScript1");
  // A QLabel has no click method, so the test sends the release of the left button at a point just
  // inside the label.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once and does not take ownership, so the event may live on the stack and
  // the count can be read on the next line.
  QApplication::sendEvent(link, &release);
  EXPECT_EQ(help, 1);
}

TEST_F(FormRules, TheRenameSettingsAreStoredByOK) {
  TRenameDialog dialog(nullptr, Services);
  EXPECT_EQ(Find<QSpinBox>(dialog, "Edit3")->minimum(), 1);  // leading zeros
  Find<QSpinBox>(dialog, "Edit1")->setValue(5);
  Find<QSpinBox>(dialog, "Edit2")->setValue(2);
  Find<QCheckBox>(dialog, "removefirst")->setChecked(true);
  dialog.accept();
  // Reads the store through a separate set of values instead of the dialog, which proves that
  // accept wrote it. The spin boxes are kept under different kinds of key: Edit1 as the text "5",
  // Edit2 also as the number UpDown2_Position.
  TFormValues rename = RenameSettings();
  rename.RestoreFromSettings();
  EXPECT_EQ(rename.Text("Edit1_Text"), "5");
  EXPECT_EQ(rename.Int("UpDown2_Position"), 2);
  EXPECT_TRUE(rename.Bool("removefirst_Checked"));
}

}  // namespace

}  // namespace formrules_test
