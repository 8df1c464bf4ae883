// Whole batches through the window: a folder added with "Add all", PNG and a
// resize chosen in the panels, the run on its worker, the rows, the log and
// the files equal to the engine's run from the same settings and from the
// ".mvn" file the window wrote; "Stop" after the file under way; rows
// converted at once shown in row order.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include "app/batch/batchrun.h"
#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/batchdialog.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/batch/window/outputpanel.h"
#include "app/batch/window/runform.h"
#include "app/mainwindow/languages.h"
#include "batchwindow_fixture.h"
#include "waituntil.h"

namespace batchdialog_test {

namespace fs = std::filesystem;

namespace {

class BatchDialog : public BatchWindowTest {
protected:
  void SetUp() override {
    BatchWindowTest::SetUp();
    Messages.SetDefaults();
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(WritePicture(Dir.File("in/photo" + std::to_string(i) + (i == 1 ? ".bmp" : ".png")), 60 + 10 * i, 40, 20 * i));
    ASSERT_TRUE(WritePicture(Dir.File("in/sub/deeper.png"), 30, 30));
    Dialog = std::make_unique<TBatchDialog>(nullptr, Messages, Services);
    Dialog->Prepare();
    Dialog->Browser().setDirectory(QString::fromStdString(Dir.File("in")));
    Dialog->Browser().SetTypePosition(1);  // the common graphic files
  }

  template <class T> T* Panel(QWidget& panel, const char* name) { return panel.findChild<T*>(name); }

  // The output panel: PNG into out, advanced options on.
  void ChoosePNG(const std::string& out) {
    TOutputPanel& panel = Dialog->OutputPanel();
    Panel<QComboBox>(panel, "combobox2")->setCurrentIndex(8);
    Panel<QLineEdit>(panel, "DirectoryEdit1")->setText(QString::fromStdString(out));
    Panel<QCheckBox>(panel, "CheckBox1")->setChecked(true);
    Panel<QCheckBox>(panel, "keepdatetime")->setChecked(false);
  }

  // The advanced options through their dialog: a resize to 25 pixels wide
  // (aspect kept) and a mirror, confirmed; the settings file written too.
  void ChooseResize(const std::string& mvn) {
    Services.SaveName = mvn;
    Services.RunAnswer = [](QDialog& dialog) {
      auto& advanced = static_cast<TAdvancedOptionsDialog&>(dialog);
      advanced.findChild<QGroupBox*>("ElGroupBox1")->setChecked(true);
      advanced.findChild<QSpinBox*>("Edit1")->setValue(25);
      advanced.findChild<QCheckBox*>("CheckBox5")->setChecked(true);
      EXPECT_TRUE(advanced.SaveToFile());
      advanced.accept();
      return int(QDialog::Accepted);
    };
    Panel<QPushButton>(Dialog->OutputPanel(), "Button1")->click();
  }

  // "Convert", the run shown and waited for; its rows and log.
  std::vector<TBatchRow> Convert(const std::string& log) {
    std::vector<TBatchRow> rows;
    Services.SaveName = log;
    Services.RunAnswer = [&rows](QDialog& dialog) {
      auto& form = static_cast<TRunForm&>(dialog);
      EXPECT_EQ(form.objectName(), "Form12");
      form.show();
      form.WaitForEnd();
      EXPECT_TRUE(form.SaveLog());
      rows = form.Rows();
      form.close();
      return int(QDialog::Rejected);
    };
    Panel<QPushButton>(Dialog->InputList(), "Button1")->click();
    return rows;
  }

  std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = ReadWholeFile(e.path().string());
    return files;
  }

  // What the run shows in the information column of its first row, for the
  // file at path converted to PNG.
  std::string FirstRowInformation(const std::string& path) {
    Dialog->InputList().SetPaths({path});
    ChoosePNG(Dir.File("out"));
    std::string information;
    Services.RunAnswer = [&](QDialog& dialog) {
      auto& form = static_cast<TRunForm&>(dialog);
      form.show();
      form.WaitForEnd();
      information = form.List().model()->index(0, 3).data().toString().toStdString();
      return int(QDialog::Rejected);
    };
    Panel<QPushButton>(Dialog->InputList(), "Button1")->click();
    return information;
  }

  TMessageStrings Messages;
  std::unique_ptr<TBatchDialog> Dialog;
};

TEST_F(BatchDialog, AWholeBatchEqualsTheEngineRunFromTheSameSettings) {
  EXPECT_EQ(Dialog->objectName(), "ApOpenDialog2");
  EXPECT_EQ(Dialog->windowTitle(), "Batch Mode");
  Panel<QPushButton>(Dialog->InputList(), "Button4")->click();  // "Add all"
  ASSERT_EQ(Dialog->InputList().Paths().size(), 3u);
  EXPECT_EQ(Panel<QGroupBox>(Dialog->InputList(), "GroupBox1")->title(), "Files: 3");
  ChoosePNG(Dir.File("out"));
  ChooseResize(Dir.File("chain"));  // no extension: chain.mvn
  ASSERT_TRUE(fs::exists(Dir.File("chain.mvn")));

  const std::vector<TBatchRow> rows = Convert(Dir.File("window-log"));
  ASSERT_EQ(rows.size(), 3u);
  for (const TBatchRow& row : rows) EXPECT_EQ(row.Info, "Done.") << row.Input;
  EXPECT_EQ(rows[1].Output, Dir.File("out/photo1.png"));
  EXPECT_EQ(Services.Opened, std::vector<std::string>{Dir.File("out")});  // the output folder, at the end
  EXPECT_EQ(Services.Beeps, 1);
  const auto windowFiles = Files(Dir.File("out"));
  ASSERT_EQ(windowFiles.size(), 3u);
  TIEImageIO check;
  check.LoadFromFile(Dir.File("out/photo2.png"));
  EXPECT_EQ(check.WorkingBitmap()->GetWidth(), 25);
  EXPECT_EQ(check.WorkingBitmap()->GetHeight(), 12);  // 80 x 40 in proportion: 12.5 rounds to even
  const std::string windowLog = ReadWholeFile(Dir.File("window-log.txt"));
  EXPECT_EQ(windowLog.substr(0, 22), "Morvane - Log File\r\n\r\n");

  // The engine, from the stored settings with the panel as the window showed
  // it, and the advanced options from the settings file the window wrote.
  fs::remove_all(Dir.File("out"));
  TBatchSettings settings;
  settings.RestoreFromSettings();
  settings.Panel = Dialog->OutputPanel().Current();
  TFormValues fromFile = AdvancedOptionsSettings();
  ASSERT_TRUE(LoadAdvancedOptionsFile(fromFile, Dir.File("chain.mvn")));
  settings.Advanced = fromFile;
  TBatchRun engine(settings, Dialog->InputList().Paths());
  engine.Run();
  EXPECT_EQ(engine.LogText(), windowLog);
  EXPECT_EQ(Files(Dir.File("out")), windowFiles);
}

TEST_F(BatchDialog, StopEndsAfterTheFileUnderWayAndKeepsTheFinishedOutputs) {
  for (int i = 3; i < 8; ++i) ASSERT_TRUE(WritePicture(Dir.File("in/photo" + std::to_string(i) + ".png"), 90, 60, i));
  Panel<QPushButton>(Dialog->InputList(), "Button4")->click();
  const size_t inputs = Dialog->InputList().Paths().size();
  ASSERT_EQ(inputs, 8u);
  ChoosePNG(Dir.File("out"));
  std::vector<TBatchRow> rows;
  bool exitDuringRun = true, stopAfter = true;
  int ticks = 0;
  Services.RunAnswer = [&](QDialog& dialog) {
    auto& form = static_cast<TRunForm&>(dialog);
    // The worker waits in row 2 until "Stop" was pressed in the window.
    std::promise<void> pressed;
    std::shared_future<void> wait = pressed.get_future().share();
    const auto started = form.Run().OnRowStart;
    form.Run().OnRowStart = [started, wait](const TBatchRow& row) {
      started(row);
      if (row.Number == 2) wait.wait();
    };
    QTimer ticker;  // the window handles events while the run goes on
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    form.show();
    while (form.Rows().size() < 2) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(form.windowTitle(), "Converting Image: 2 (8)");
    EXPECT_EQ(form.Rows()[1].Info, "...");
    form.findChild<QPushButton*>("Button2")->click();
    exitDuringRun = form.findChild<QPushButton*>("Button3")->isEnabled();
    pressed.set_value();
    form.reject();  // refused while the run goes on
    EXPECT_TRUE(form.isVisible());
    form.WaitForEnd();
    stopAfter = form.findChild<QPushButton*>("Button2")->isEnabled();
    EXPECT_TRUE(form.findChild<QPushButton*>("Button3")->isEnabled());
    EXPECT_EQ(form.Gauge().format(), " 100 %");
    EXPECT_EQ(form.StatusText().text(), "  Errors: 0, Warnings: 0, Done: 2");
    EXPECT_EQ(form.windowTitle(), "Conversion Done");
    rows = form.Rows();
    return int(QDialog::Rejected);
  };
  Panel<QPushButton>(Dialog->InputList(), "Button1")->click();
  EXPECT_FALSE(exitDuringRun);
  EXPECT_FALSE(stopAfter);
  EXPECT_GT(ticks, 0);
  ASSERT_EQ(rows.size(), 2u);
  for (const TBatchRow& row : rows) {
    EXPECT_EQ(row.Info, "Done.");
    TIEImageIO output;
    output.LoadFromFile(row.Output);
    EXPECT_FALSE(output.Aborting) << row.Output;
    EXPECT_GT(output.WorkingBitmap()->GetWidth(), 0);
  }
  EXPECT_EQ(Files(Dir.File("out")).size(), 2u);
}

// The engine's second worker ends row 2 and begins row 3 while row 1 is held
// back: the window shows the rows started with "...", and neither row 2's
// end nor the gauge moves until row 1 has ended; then every row in order.
TEST_F(BatchDialog, TheRunFormShowsRowEndsInRowOrder) {
  Panel<QPushButton>(Dialog->InputList(), "Button4")->click();
  ASSERT_EQ(Dialog->InputList().Paths().size(), 3u);
  ChoosePNG(Dir.File("out"));
  bool reached = false;
  int gaugeWhileHeld = -1;
  std::string captionWhileHeld, secondWhileHeld;
  std::vector<TBatchRow> rows;
  Services.RunAnswer = [&](QDialog& dialog) {
    auto& form = static_cast<TRunForm&>(dialog);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> thirdBegun{false};
    form.Run().Workers = 2;
    form.Run().OnRowWork = [released, &thirdBegun](const TBatchRow& row) {
      if (row.Number == 1) released.wait();
      if (row.Number == 3) thirdBegun = true;
    };
    form.show();
    reached = WaitUntil([&] { return thirdBegun && form.Rows().size() == 3; });
    QApplication::processEvents();
    gaugeWhileHeld = form.Gauge().value();
    captionWhileHeld = form.Gauge().format().toStdString();
    if (form.Rows().size() > 1) secondWhileHeld = form.Rows()[1].Info;
    release.set_value();
    form.WaitForEnd();
    rows = form.Rows();
    return int(QDialog::Rejected);
  };
  Panel<QPushButton>(Dialog->InputList(), "Button1")->click();
  EXPECT_TRUE(reached);
  EXPECT_EQ(gaugeWhileHeld, 0);
  EXPECT_EQ(captionWhileHeld, " 0 %");
  EXPECT_EQ(secondWhileHeld, "...");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Number, static_cast<int>(i) + 1);
    EXPECT_EQ(rows[i].Info, "Done.") << rows[i].Input;
  }
}

TEST_F(BatchDialog, TheRunFormShowsRowsAsTheyEndAndRemovesDeletedInputsFromTheList) {
  Panel<QPushButton>(Dialog->InputList(), "Button4")->click();
  ChoosePNG(Dir.File("out"));
  UpdateSettings([](TIniFile& ini) {
    ini.WriteString("advanced_options", "ElGroupBox16_Checked", "True");  // delete the inputs, all files
  });
  Convert(Dir.File("log.txt"));
  EXPECT_TRUE(Dialog->InputList().Paths().empty());
  EXPECT_EQ(Panel<QGroupBox>(Dialog->InputList(), "GroupBox1")->title(), "Files: 0");
  EXPECT_FALSE(fs::exists(Dir.File("in/photo0.png")));
  EXPECT_TRUE(fs::exists(Dir.File("out/photo0.png")));
  EXPECT_EQ(ReadWholeFile(Dir.File("log.txt")).substr(0, 18), "Morvane - Log File");
}

TEST_F(BatchDialog, TheRunSpeaksTheStoredLanguage) {
  SetLanguage(LangRussian);
  Panel<QPushButton>(Dialog->InputList(), "Button4")->click();
  ChoosePNG(Dir.File("out"));
  std::string caption, column;
  Services.RunAnswer = [&](QDialog& dialog) {
    auto& form = static_cast<TRunForm&>(dialog);
    form.show();
    form.WaitForEnd();
    caption = form.windowTitle().toStdString();
    column = form.List().model()->headerData(1, Qt::Horizontal).toString().toStdString();
    return int(QDialog::Rejected);
  };
  Panel<QPushButton>(Dialog->InputList(), "Button1")->click();
  EXPECT_EQ(caption, "Конвертация выполнена");
  EXPECT_EQ(column, "Входящий файл");
  EXPECT_EQ(Messages.Get("MsgError"), "Ошибка: ");  // kept for the rest of the program's run
}

// A row that failed shows its reason in the interface language.
TEST_F(BatchDialog, AFailedRowGivesItsReasonInTheLanguage) {
  SetLanguage(LangRussian);
  std::ofstream(Dir.File("in/notes.png")) << "no picture";
  EXPECT_EQ(FirstRowInformation(Dir.File("in/notes.png")),
            "Ошибка: " + Dir.File("in/notes.png") + ": это не файл изображения, известный программе");
  EXPECT_FALSE(fs::exists(Dir.File("out/notes.png")));
}

// A file cut short converts as far as it goes; its row says what was kept,
// in whole sentences of the interface language.
TEST_F(BatchDialog, ACutRowSaysWhatWasKeptInTheLanguage) {
  ASSERT_TRUE(WritePicture(Dir.File("whole.tga"), 120, 80));
  const std::string whole = ReadWholeFile(Dir.File("whole.tga"));
  std::ofstream(Dir.File("in/cut.tga"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  const struct {
    const char* Language;
    const char* Start;
    const char* End;
  } cases[] = {
      {LangEnglish, "damaged: the file ends before its picture does; rows ", " of 80 were read, the rest is blank"},
      {LangGerman, "beschädigt: die Datei endet vor ihrem Bild; die Zeilen ", " von 80 wurden gelesen, der Rest ist leer"},
      {LangRussian, "повреждён: файл заканчивается раньше изображения; прочитаны строки с ", " из 80, остальное пустое"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    SetLanguage(c.Language);
    fs::remove_all(Dir.File("out"));
    const std::string information = FirstRowInformation(Dir.File("in/cut.tga"));
    EXPECT_EQ(information.rfind(c.Start, 0), 0u) << information;
    EXPECT_EQ(information.size() - information.rfind(c.End), std::string(c.End).size()) << information;
    EXPECT_TRUE(fs::exists(Dir.File("out/cut.png")));
    // Beside the warning of an output replaced, which follows it.
    Panel<QCheckBox>(Dialog->OutputPanel(), "overwrite")->setChecked(true);
    const std::string again = FirstRowInformation(Dir.File("in/cut.tga"));
    Panel<QCheckBox>(Dialog->OutputPanel(), "overwrite")->setChecked(false);
    EXPECT_EQ(again.rfind(information + "; ", 0), 0u) << again;
    EXPECT_GT(again.size(), information.size() + 2) << again;
  }
}

// A row whose file the decoder's plug-in refused names the limit, in the
// interface language, as the command line and the main window do.
TEST_F(BatchDialog, ARefusedRowNamesTheLimitInTheLanguage) {
  std::string stops;
  for (int i = 0; i < 257; ++i) stops += "<stop offset='0'/>";
  std::ofstream(Dir.File("in/stops.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                             "<linearGradient>" << stops << "</linearGradient></svg>";
  const struct {
    const char* Language;
    std::string Information;
  } cases[] = {
      {LangEnglish, "Error: " + Dir.File("in/stops.svg") + ": the SVG has more than 256 gradient stops"},
      {LangGerman, "Fehler: " + Dir.File("in/stops.svg") + ": das SVG hat mehr als 256 Farbverlaufspunkte"},
      {LangRussian, "Ошибка: " + Dir.File("in/stops.svg") + ": в SVG больше 256 точек градиента"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    SetLanguage(c.Language);
    EXPECT_EQ(FirstRowInformation(Dir.File("in/stops.svg")), c.Information);
  }
  EXPECT_FALSE(fs::exists(Dir.File("out/stops.png")));
}

// Every name the output panel's controls give a screen reader, by the
// control's component name (a combo box reads its current item, a format's
// name, and is left out).
std::map<std::string, std::string> SpokenNames(QWidget& panel) {
  std::map<std::string, std::string> names;
  for (QWidget* w : panel.findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && !qobject_cast<QComboBox*>(w))
      names[w->objectName().toStdString()] =
          QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
  return names;
}

// In German and Russian no control of the output panel reads as its
// component name or keeps an English word; the controls without a caption
// of their own read as the caption beside them.
TEST_F(BatchDialog, TheOutputPanelReadsInTheChosenLanguage) {
  TOutputPanel& panel = Dialog->OutputPanel();
  const auto english = SpokenNames(panel);
  EXPECT_EQ(english.at("newname"), "New filename");
  EXPECT_EQ(english.at("Button4"), "Rename settings");
  EXPECT_EQ(english.at("mainpct"), "Preview");
  EXPECT_EQ(english.at("TBXItem2"), "Browse...");
  const struct {
    const char* Language;
    const char* NewName;
    const char* Rename;
    const char* Preview;
  } cases[] = {{LangGerman, "Neuer Dateiname", "Umbenennen-Einstellungen", "Vorschau"},
               {LangRussian, "Маска имени", "Параметры переименования файлов", "Предпросмотр"}};
  static const QRegularExpression word("[a-z]{3,}");
  for (const auto& c : cases) {
    Dialog->SetLanguage(c.Language);
    const auto shown = SpokenNames(panel);
    EXPECT_EQ(shown.at("newname"), c.NewName);
    EXPECT_EQ(shown.at("Button4"), c.Rename);
    EXPECT_EQ(shown.at("mainpct"), c.Preview);
    for (const auto& [control, name] : shown) {
      EXPECT_NE(name, control) << c.Language << ": " << control << " reads as its component name";
      if (name == english.at(control) && QString::fromStdString(name).contains(word))
        ADD_FAILURE() << c.Language << ": " << control << " reads \"" << name << "\" in English";
    }
  }
}

TEST_F(BatchDialog, OpenAddsTheSelectionAndKeepsTheDialogOpen) {
  Dialog->Browser().selectFile(QString::fromStdString(Dir.File("in/photo0.png")));
  Dialog->Browser().accept();
  EXPECT_EQ(Dialog->InputList().Paths(), std::vector<std::string>{Dir.File("in/photo0.png")});
  EXPECT_EQ(Dialog->result(), 0);
  bool closed = false;
  QObject::connect(Dialog.get(), &QDialog::rejected, [&closed] { closed = true; });
  Dialog->Browser().reject();  // its Cancel closes the batch dialog
  EXPECT_TRUE(closed);
  EXPECT_EQ(ReadSettings().ReadString("main_window", "ApOpenDialog2_InitialDir", ""), Dir.File("in"));
}

}  // namespace

}  // namespace batchdialog_test
