// The main window's commands that open the batch forms: "Batch mode...",
// "Options..." (what its "OK" changes in the window), the save dialog's
// "Options...", and the Language menu re-texting the long-lived forms.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>

#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/batchdialog.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/batch/window/optionsdialog.h"
#include "app/mainwindow/widgets/filedialogs.h"
#include "app/mainwindow/widgets/mainform.h"
#include "batchwindow_fixture.h"
#include "display/imageview.h"

namespace mainwindow_wiring_test {

namespace {

// Runs the real main window with scripted dialogs, so that no modal dialog waits for a person. The
// window passes each dialog to Run, which hands it to RunAnswer; that function inspects or fills
// the dialog and returns its result code, after which trigger() returns. A test therefore sets
// RunAnswer before it triggers an action, and afterwards checks the window, the settings or what
// the function captured. Without an answer of its own a test gets Rejected.
struct TScriptedMainDialogs : TMainDialogs {
  std::function<int(QDialog&)> RunAnswer = [](QDialog&) { return int(QDialog::Rejected); };
  std::vector<std::string> Messages;
  std::string OpenImage(TMainForm&, std::string&, int&) override { return {}; }
  std::optional<TSaveChoice> SaveImage(TMainForm&, const std::string&, const std::string&, int) override { return {}; }
  bool Confirm(TMainForm&, const std::string&) override { return true; }
  void Message(TMainForm&, const std::string& text) override { Messages.push_back(text); }
  int Run(QDialog& dialog) override { return RunAnswer(dialog); }
};

class MainWindowWiring : public BatchWindowTest {
protected:
  void SetUp() override {
    BatchWindowTest::SetUp();
    UpdateSettings([](TIniFile& ini) { ini.WriteString("options", "Splash_Checked", "False"); });
    auto dialogs = std::make_unique<TScriptedMainDialogs>();
    // The pointer is taken before the move, as the form owns the dialogs from then on; it is valid
    // only as long as Form lives.
    Dialogs = dialogs.get();
    Form = std::make_unique<TMainForm>(std::string(), std::move(dialogs));
    Form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The form goes before the base fixture is torn down, so that it never outlives the
    // surroundings it was made in.
    Form.reset();
    BatchWindowTest::TearDown();
  }
  std::unique_ptr<TMainForm> Form;
  TScriptedMainDialogs* Dialogs = nullptr;
};

TEST_F(MainWindowWiring, BatchModeOpensTheBatchDialogWithAnEmptyList) {
  for (const char* name : {"TBXItem7", "Batch", "BatchMode2"}) EXPECT_TRUE(Form->Action(name)->isEnabled()) << name;
  std::string shown;
  Dialogs->RunAnswer = [&shown](QDialog& dialog) {
    shown = dialog.objectName().toStdString() + " " + dialog.windowTitle().toStdString();
    // The cast relies on this action running a TBatchDialog. The path put in here is what the
    // second opening must no longer find.
    static_cast<TBatchDialog&>(dialog).InputList().SetPaths({"/a.png"});
    return int(QDialog::Rejected);
  };
  Form->Action("TBXItem7")->trigger();
  EXPECT_EQ(shown, "ApOpenDialog2 Batch Mode");
  // The dialog is still there after its run has ended, so it is kept and used again.
  ASSERT_NE(Form->BatchDialog(), nullptr);
  Dialogs->RunAnswer = [&shown](QDialog& dialog) {
    shown = std::to_string(static_cast<TBatchDialog&>(dialog).InputList().Paths().size());
    return int(QDialog::Rejected);
  };
  Form->Action("Batch")->trigger();  // the list is emptied each time
  EXPECT_EQ(shown, "0");
}

TEST_F(MainWindowWiring, TheLanguageMenuRetextsTheLongLivedForms) {
  // Both forms are opened once, with the rejecting default answer, because the test needs them to
  // exist before the language changes.
  Form->Action("TBXItem7")->trigger();
  Form->Action("TBXItem14")->trigger();
  TBatchDialog& batch = *Form->BatchDialog();
  // The same button pointer is checked after each change of language, which proves that the form
  // is given new texts and not built anew.
  QPushButton* convert = batch.InputList().findChild<QPushButton*>("Button1");
  Form->SetLanguage("Deutsch");
  EXPECT_EQ(convert->text(), "Konvertieren");
  EXPECT_EQ(batch.AdvancedOptions().windowTitle(), "Erweiterte Optionen: für alle Bilder festlegen");
  EXPECT_EQ(Form->OptionsDialog()->windowTitle(), "Optionen");
  std::string title;
  Dialogs->RunAnswer = [&title](QDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    return int(QDialog::Rejected);
  };
  Form->Action("TBXItem7")->trigger();
  EXPECT_EQ(title, "Batch-Modus");
  Form->SetLanguage("English");
  EXPECT_EQ(convert->text(), "Convert");
  EXPECT_EQ(Form->OptionsDialog()->findChild<QGroupBox*>("XPGroupBox1")->title(), "Background color");
}

TEST_F(MainWindowWiring, OptionsOKChangesTheWindow) {
  Dialogs->RunAnswer = [](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), "Form2");
    dialog.findChild<TColorPanel*>("ElColorCombo1")->SetColor(0x00FF00);
    dialog.findChild<QCheckBox*>("scrollbars")->setChecked(true);
    // No exec() runs here: accept() makes the dialog do its own work for OK, and the returned code
    // is what the window gets to see.
    dialog.accept();
    return int(QDialog::Accepted);
  };
  Form->Action("TBXItem14")->trigger();
  // 0x00FF00 is 65280 in decimal, the form in which the colour is stored.
  EXPECT_EQ(ReadSettings().ReadString("options", "ElColorCombo1_SelectedColor", ""), "65280");
  const QImage shot = Form->View().grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(0, 255, 0));  // no image: the background
  EXPECT_EQ(Form->View().horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // The window's own colour key is read after close(), when the form has had the chance to store
  // its state.
  Form->close();
  EXPECT_EQ(ReadSettings().ReadString("main_window", "mainpct_Background", ""), "65280");
}

TEST_F(MainWindowWiring, TheSaveDialogsOptionsButtonOpensTheFormatOptionsOnItsPage) {
  TSaveImageDialog save(nullptr, "Save as...", QString::fromStdString(Dir.File("")), "x.jpg", 5);
  EXPECT_TRUE(save.OptionsButton()->isEnabled());
  std::string page;
  // The page is read inside the callback, while the options dialog exists; only the text is kept.
  save.RunOptions = [&page](QDialog& dialog) {
    auto& tabs = *dialog.findChild<QTabWidget*>("ElPageControl1");
    page = tabs.currentWidget()->objectName().toStdString() + " " + tabs.tabText(tabs.currentIndex()).toStdString();
  };
  save.OptionsButton()->click();
  EXPECT_EQ(page, "TabSheet2 JPG");
  TSaveImageDialog dcx(nullptr, "Save as...", QString::fromStdString(Dir.File("")), "x.dcx", 12);
  EXPECT_FALSE(dcx.OptionsButton()->isEnabled());
}

}  // namespace

}  // namespace mainwindow_wiring_test
