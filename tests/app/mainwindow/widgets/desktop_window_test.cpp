// The main window's desktop commands through their menu and toolbar items:
// the wallpaper over a fake desktop, scanning from SANE's test backend
// against scanimage (with Stop and a failing device), the about box and the
// PostScript help in three languages, the Help menu's links, and the
// Options command.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "app/batch/window/optionsdialog.h"
#include "app/mainwindow/dialogs/aboutdialog.h"
#include "app/mainwindow/dialogs/scannerdialog.h"
#include "app/mainwindow/links.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "fakewallpaper.h"
#include "ieimage/io/ieimageio.h"
#include "platform/inifile.h"
#include "platform/settings.h"
#include "sanetest.h"
#include "windowfixture.h"

using namespace window_test;

namespace desktop_window_test {

// Runs the window's menu and toolbar actions with the desktop and the dialogs faked. A test starts
// a window, triggers an action and then reads what the fakes recorded: Fake->Shown for the
// wallpaper, Dialogs->Messages for notices and Dialogs->Urls for opened links. Dialogs are
// answered by Dialogs->RunAnswer, which has to be set before the action that opens one. Settings()
// must come before Start(), while UpdateSettings() changes the file under a running window.
class Desktop : public MainWindow {
protected:
  // Settings lines added before the window starts.
  void Settings(const std::string& lines) {
    // Appending keeps what the fixture already wrote, so the new lines belong to the last section
    // of the file. The temporary stream closes at the end of the statement, which puts the lines
    // on disk before a window reads them.
    std::ofstream(Dir.File("home/settings.ini"), std::ios::app) << lines;
  }
  // The window takes over the fake desktop and Fake is a plain pointer into it. It must not be
  // used once the window is gone or has been given another backend; the next call points it at a
  // new fake.
  std::unique_ptr<TMainForm> StartWithDesktop() {
    auto form = Start(Picture);
    auto desktop = std::make_unique<TFakeWallpaper>();
    Fake = desktop.get();
    // A path and a style that none of the set commands produce, so a later check can tell the
    // user's wallpaper from ours by either one.
    Fake->Shown = {Dir.File("pictures/original.jpg"), wsZoomed};
    std::ofstream(Fake->Shown.Path) << "x";
    form->SetWallpaperBackend(std::move(desktop));
    return form;
  }
  TFakeWallpaper* Fake = nullptr;
};

TEST_F(Desktop, WallpaperSetFromBothMenusAndRestored) {
  auto form = StartWithDesktop();
  for (const char* item : {"wc", "wt", "ws", "wc1", "wt1", "ws1"}) EXPECT_TRUE(Enabled(*form, item)) << item;
  // Nothing has been set yet, so there is no earlier wallpaper to go back to and both restore
  // items are off.
  EXPECT_FALSE(Enabled(*form, "wr"));
  EXPECT_FALSE(Enabled(*form, "Restore"));
  const std::string own = Dir.File("home/wallpaper.bmp");
  // Items from both menus, with a different style in each row, so a style left over from the row
  // before would be noticed.
  const struct {
    const char* item;
    int style;
  } sets[] = {{"wt", wsTiled}, {"ws1", wsStretched}, {"wc", wsCentered}};
  // From the second round on the desktop already shows our own file. The wallpaper to restore
  // therefore has to be the one noted in the first round, or the Restore below would bring back
  // home/wallpaper.bmp instead of original.jpg.
  for (const auto& s : sets) {
    form->Action(s.item)->trigger();
    EXPECT_EQ(Fake->Shown.Path, own) << s.item;
    EXPECT_EQ(Fake->Shown.Style, s.style) << s.item;
  }
  EXPECT_TRUE(Dialogs->Messages.empty());
  // The picture as written: the image's pixels, the image still its file's.
  QImage written(QString::fromStdString(own));
  // Fatal, because the pixels read next lie inside the picture only at this size. The test picture
  // is red on the left and blue on the right, so the two corners also show that it was not
  // mirrored.
  ASSERT_EQ(written.size(), QSize(400, 150));
  EXPECT_EQ(written.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(written.pixelColor(390, 140), QColor(0, 0, 255));
  EXPECT_EQ(form->Document().FileName(), Picture);
  // The document and its IO object each hold a file name; writing the wallpaper file must change
  // neither, or later commands would act on wallpaper.bmp.
  EXPECT_EQ(form->Document().IO().Params.FILENAME, Picture);
  // Restore brings back the user's wallpaper (not our first one) and is
  // then disabled.
  ASSERT_TRUE(Enabled(*form, "Restore"));
  form->Action("Restore")->trigger();
  EXPECT_EQ(Fake->Shown.Path, Dir.File("pictures/original.jpg"));
  EXPECT_EQ(Fake->Shown.Style, wsZoomed);
  EXPECT_FALSE(Enabled(*form, "wr"));
  EXPECT_FALSE(Enabled(*form, "Restore"));
}

TEST_F(Desktop, WallpaperStoredAcrossRunsAndFailuresShown) {
  {
    // This window ends with the block and the next one gets a new fake. That wr is enabled in the
    // second window can thus only come from what the first one stored.
    auto form = StartWithDesktop();
    form->Action("wt1")->trigger();
    form->close();
  }
  {
    auto form = StartWithDesktop();
    ASSERT_TRUE(Enabled(*form, "wr"));
    // Makes the fake refuse the next set. The restore then fails with the fake's reason in the
    // message, and the stored wallpaper must survive so that the second try can succeed.
    Fake->FailSet = true;
    form->Action("wr")->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0], "The wallpaper could not be set: refused");
    EXPECT_TRUE(Enabled(*form, "wr"));  // still there to put back
    Fake->FailSet = false;
    form->Action("wr")->trigger();
    EXPECT_EQ(Fake->Shown.Path, Dir.File("pictures/original.jpg"));
    form->SetWallpaperBackend(nullptr);  // a desktop without a way
    // The restore before this used up the stored wallpaper. A set command that fails must not
    // store a new one, which is why wr is expected to be off at the end.
    form->Action("wc1")->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 2u);
    EXPECT_NE(Dialogs->Messages[1].find("GNOME, Xfce or the desktop portal"), std::string::npos);
    EXPECT_FALSE(Enabled(*form, "wr"));
  }
}

// On a desktop where no way to set the wallpaper works, Restore says so as
// the set commands do, in the interface language, and keeps what it would
// put back.
TEST_F(Desktop, RestoreWithoutAWayToSetTheWallpaperSaysSo) {
  auto form = StartWithDesktop();
  // Gives the restore items something to put back; without it they would be disabled and the loop
  // would stop at its first check.
  form->Action("wt1")->trigger();
  form->SetWallpaperBackend(nullptr);  // the fake desktop goes
  const struct {
    const char* Language;
    const char* Start;  // of the message
  } cases[] = {{"English", "This desktop offers no known way to set its wallpaper"},
               {"Deutsch", "Dieser Desktop bietet keinen bekannten Weg, sein Hintergrundbild zu setzen"},
               {"Russian", "Этот рабочий стол не позволяет известным способом сменить обои"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    form->SetLanguage(c.Language);
    for (const char* item : {"wr", "Restore", "wc"}) {
      // Cleared for each item, so the count of one belongs to this trigger alone. The items stay
      // enabled through all nine rounds because a failed restore keeps its wallpaper.
      Dialogs->Messages.clear();
      ASSERT_TRUE(Enabled(*form, item)) << item;
      form->Action(item)->trigger();
      ASSERT_EQ(Dialogs->Messages.size(), 1u) << item;
      // rfind with position 0 can match only at the very start, so this is a "starts with" check;
      // the rest of the message is left open.
      EXPECT_EQ(Dialogs->Messages[0].rfind(c.Start, 0), 0u) << item << ": " << Dialogs->Messages[0];
    }
  }
  form->SetLanguage("English");
  EXPECT_TRUE(Enabled(*form, "wr"));  // the user's wallpaper is still there to put back
}

// The texts a dialog shows, by component.
std::string Caption(QWidget& dialog, const char* name) {
  // A dialog's own name stands for its window title, as in Caption(d, "Form10") for the about box;
  // other names are looked up among its components.
  if (dialog.objectName() == name) return dialog.windowTitle().toStdString();
  return ComponentText(&dialog, name, TTextProperty::Caption);
}

// Points SANE at its test backend with a fixed colour picture, so that the window and scanimage
// can be compared pixel by pixel. The tests are skipped where scanimage is not installed.
class Scanning : public Desktop {
protected:
  void SetUp() override {
    Desktop::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    SaneTestConfigDir();
    if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    SetSaneTestConfig({{"mode", "Color"}, {"test-picture", "\"Color pattern\""}, {"read-delay", "false"}});
  }
  void TearDown() override {
    // The Stop test turns the delay on. Resetting it here also covers a test body that ended early
    // at a failed ASSERT, as TearDown still runs then.
    SetSaneTestConfig({{"read-delay", "false"}});
    Desktop::TearDown();
  }
};

TEST_F(Scanning, ChosenScannerGivesTheImageScanimageGives) {
  // The same 30 dpi is passed to scanimage below; the two pictures can match in size and pixels
  // only if both scans use one resolution.
  Settings("dpixv_Text=30\ndpiyv_Text=30\n");  // under [options]
  auto form = Start(Picture);
  std::vector<std::string> listed;
  // Takes the place of running the dialog: the returned code is what the command gets as the
  // user's answer. A dialog of another kind is turned down, which leaves the list empty and fails
  // the test.
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = dynamic_cast<TScannerDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    d.show();
    for (const TIEScannerDevice& device : dialog->WaitForDevices()) listed.push_back(device.Name);
    // Row 1 is the second scanner, test:1. Taking the first row would not show whether the choice
    // was used or just the first device found.
    dialog->List()->setCurrentRow(1);
    return int(QDialog::Accepted);
  };
  form->Action("TBXItem51")->trigger();
  EXPECT_EQ(listed, std::vector<std::string>({"test:0", "test:1"}));
  EXPECT_EQ(form->Document().IO().ScannerParams.SelectedSource, "test:1");
  EXPECT_EQ(ReadSettings().ReadString("scanner", "Device", ""), "test:1");

  // The scan reports success when it left no message, otherwise it hands over the message as the
  // reason. Messages are cleared on each try, so one from a stalled try does not count against the
  // next.
  ASSERT_EQ(ScanOnceMoreAfterAStall([&](std::string& reason) {
              Dialogs->Messages.clear();
              form->Action("TBXItem50")->trigger();
              if (!Dialogs->Messages.empty()) reason = Dialogs->Messages[0];
              return Dialogs->Messages.empty();
            }),
            "");
  TPnm pnm;
  ASSERT_TRUE(ScanImage("test:1", "--resolution 30", pnm));
  TIEBitmap& image = form->Document().Bitmap();
  ASSERT_EQ(image.GetWidth(), pnm.Width);
  ASSERT_EQ(image.GetHeight(), pnm.Height);
  // Differing pixels are counted and checked once, so a wrong picture gives one failure with a
  // number instead of one for each pixel.
  int differ = 0;
  for (int y = 0; y < pnm.Height; ++y)
    for (int x = 0; x < pnm.Width; ++x) {
      // Three bytes to a pixel and no padding between rows: with a width of 10, pixel x=2, y=1
      // starts at byte (1 * 10 + 2) * 3 = 36.
      const uint8_t* p = &pnm.Data[(size_t(y) * pnm.Width + x) * 3];
      const TRGB c = image.GetPixel_ie24RGB(x, y);
      differ += c.r != p[0] || c.g != p[1] || c.b != p[2];
    }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(form->Document().IO().Params.DPIX, 30);
  // A new image without a file.
  EXPECT_EQ(form->Document().FileName(), "");
  EXPECT_EQ(form->Pane(4)->text(), "new image");
  EXPECT_EQ(form->Pane(5)->text().toStdString(), std::to_string(pnm.Width) + " x " + std::to_string(pnm.Height));
  // These commands need a file, a folder position or an earlier state, and a fresh scan has none
  // of them; Convert works on the picture alone.
  for (const char* item : {"Describe2", "delete2", "Rename2", "sopen", "Undo1", "Next1", "pNext"})
    EXPECT_FALSE(Enabled(*form, item)) << item;
  EXPECT_TRUE(Enabled(*form, "TBXItem9"));  // Convert
}

// A scan that brings nothing says why in the interface language, the names
// it gives kept as they are.
TEST_F(Scanning, AScanThatBringsNothingSaysWhyInTheLanguage) {
  // SANE with no backend at all finds no scanner (for this test only).
  fs::create_directories(Dir.File("nosane"));
  // Opening the stream is what creates the file; it stays empty and so names no backend.
  std::ofstream(Dir.File("nosane/dll.conf")).flush();
  // Swaps the SANE folder for the length of a scope, and the destructor puts the test folder back,
  // so the change cannot outlast the scan it is meant for.
  struct TNoScanners {
    explicit TNoScanners(const std::string& folder) { setenv("SANE_CONFIG_DIR", folder.c_str(), 1); }
    ~TNoScanners() { setenv("SANE_CONFIG_DIR", SaneTestConfigDir().c_str(), 1); }
  };
  auto form = Start(Picture);
  const struct {
    const char* Language;
    const char* Device;
    const char* Message;
  } cases[] = {
      {"Deutsch", "", "Es wurde nichts gescannt: kein Scanner gefunden"},
      {"Russian", "", "Сканирование не выполнено: сканер не найден"},
      {"Deutsch", "nothing:here",
       "Es wurde nichts gescannt: Scanner „nothing:here“ lässt sich nicht öffnen: ungültiges Argument"},
      {"Russian", "nothing:here",
       "Сканирование не выполнено: не удаётся открыть сканер «nothing:here»: недопустимый аргумент"},
      {"English", "", "Nothing was scanned: no scanner found"},
  };
  // With no device stored the scan looks for a scanner and reports that there is none. With
  // nothing:here stored it tries that name and reports why opening it failed, with the name
  // unchanged inside the translated text.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Device);
    form->SetLanguage(c.Language);
    // The window is not restarted between the cases, so the scan command has to read the device
    // anew each time it runs.
    UpdateSettings([&c](TIniFile& s) { s.WriteString("scanner", "Device", c.Device); });
    Dialogs->Messages.clear();
    {
      const TNoScanners none(Dir.File("nosane/"));
      form->Action("TBXItem50")->trigger();
    }
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0], c.Message);
    EXPECT_EQ(form->Document().FileName(), Picture);
  }
}

TEST_F(Scanning, ScannerChooserInEachLanguage) {
  const struct {
    const char *language, *title, *label, *cancel;
  } cases[] = {
      {"English", "Select scanner", "Scanners:", "Cancel"},
      {"Deutsch", "Scanner auswählen", "Scanner:", "Abbrechen"},
      {"Russian", "Выбор сканера", "Сканеры:", "Отмена"},
  };
  auto form = Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    form->SetLanguage(c.language);
    Dialogs->RunAnswer = [&](QDialog& d) {
      d.show();
      EXPECT_EQ(Caption(d, "SelectScanner"), c.title);
      EXPECT_EQ(d.findChild<QLabel*>("Label1")->text().toStdString(), c.label);
      EXPECT_EQ(d.findChild<QPushButton*>("Button2")->text().toStdString(), c.cancel);
      // The cast to a reference throws if another dialog comes up. Waiting lets the search for
      // devices finish before the dialog is answered.
      dynamic_cast<TScannerDialog&>(d).WaitForDevices();
      return int(QDialog::Rejected);
    };
    form->Action("TBXItem51")->trigger();
  }
  EXPECT_EQ(ReadSettings().ReadString("scanner", "Device", ""), "");  // Cancel chose none
}

TEST_F(Scanning, BadResolutionFailureAndStopKeepTheShownImage) {
  // The value is a three followed by two capital letters O, which looks like 300 but is no number.
  Settings("dpixv_Text=3OO\n");
  auto form = Start(Picture);
  // Called after each failed or stopped scan: file name, IO name and the width of 400 must still
  // be those of the picture opened at the start.
  const auto unchanged = [&] {
    EXPECT_EQ(form->Document().FileName(), Picture);
    EXPECT_EQ(form->Document().IO().Params.FILENAME, Picture);
    EXPECT_EQ(form->Document().Bitmap().GetWidth(), 400);
  };
  form->Action("TBXItem50")->trigger();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "'3OO' is not a valid whole number (DPI-X and DPI-Y of the Options).");
  unchanged();

  // The resolution is valid now, so the next failure comes from the device. Messages are not
  // cleared in this test; their count goes 1, 2 and stays at 2 after Stop.
  UpdateSettings([](TIniFile& s) {
    s.WriteString("options", "dpixv_Text", "300");
    s.WriteString("scanner", "Device", "nothing:here");
  });
  form->Action("TBXItem50")->trigger();
  ASSERT_EQ(Dialogs->Messages.size(), 2u);
  EXPECT_EQ(Dialogs->Messages[1].rfind("Nothing was scanned: ", 0), 0u) << Dialogs->Messages[1];
  unchanged();

  // A slow scan: Stop in its progress window ends it without a message (and
  // the picture stays: the scan did not run to its end).
  UpdateSettings([](TIniFile& s) { s.WriteString("scanner", "Device", "test:0"); });
  // Slows the reading down so that the scan is still running when the timer looks for the progress
  // window.
  SetSaneTestConfig({{"read-delay", "true"}, {"read-delay-duration", "200000"}});
  bool sawProgress = false;
  QTimer stopper;
  // The scan's trigger() below returns only when the scan is over, so Stop has to come from a
  // timer that fires while it runs. It looks every 50 ms until the progress window is visible,
  // then cancels it.
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    auto* progress = form->findChild<QProgressDialog*>("ScanProgress");
    if (progress && progress->isVisible()) {
      sawProgress = true;
      EXPECT_EQ(progress->findChild<QPushButton*>()->text(), "Stop");
      progress->cancel();
    }
  });
  stopper.start(50);
  form->Action("TBXItem50")->trigger();
  stopper.stop();
  // Without this, a scan that ended before its window appeared would pass as a stopped one.
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(Dialogs->Messages.size(), 2u);
  unchanged();
}

TEST_F(Desktop, AboutBoxInEachLanguageOpensItsWebsite) {
  const struct {
    const char* language;
    const char* title;
    const char* version;
    const char* website;
    const char* support;
  } cases[] = {
      {"English", "About Morvane", "Version: 7.85  (compiled Oct 29, 2013)", "Website", "Support"},
      {"Deutsch", "Über Morvane", "Version: 7.85  (Oct 29, 2013)", "Website", "Support"},
      {"Russian", "О программе...", "Версия: 7.85 (29 октября 2013)", "Сайт", "Поддержка"},
  };
  auto form = Start();
  std::vector<std::string> websites;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    form->SetLanguage(c.language);
    int shown = 0;
    Dialogs->RunAnswer = [&](QDialog& d) {
      auto* about = dynamic_cast<TAboutDialog*>(&d);
      if (!about) return int(QDialog::Rejected);
      d.show();
      ++shown;
      EXPECT_EQ(Caption(d, "Form10"), c.title);
      EXPECT_EQ(d.findChild<QLabel*>("Label2")->text().toStdString(), c.version);
      EXPECT_EQ(d.findChild<QPushButton*>("Label13")->text().toStdString(), c.website);
      EXPECT_EQ(d.findChild<QPushButton*>("Label7")->text().toStdString(), c.support);
      EXPECT_EQ(d.findChild<QPushButton*>("Label13")->toolTip(), "Visit our website.");
      // Each showing opens two addresses, website then support. With two showings per language
      // Urls holds website, support, website, support, which is the order the index checks below
      // rely on.
      d.findChild<QPushButton*>("Label13")->click();
      d.findChild<QPushButton*>("Label7")->click();
      d.findChild<QPushButton*>("Button1")->click();
      // The dialog is shown but not run, so its result is whatever the click on Button1 set.
      EXPECT_EQ(d.result(), QDialog::Accepted);
      return d.result();
    };
    form->Action("About")->trigger();  // the toolbar's
    form->Action("TBXItem17")->trigger();  // Help > About...
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(Dialogs->Urls.size(), 4u);
    EXPECT_EQ(Dialogs->Urls[0], Dialogs->Urls[2]);
    EXPECT_EQ(Dialogs->Urls[1], Dialogs->Urls[3]);
    EXPECT_EQ(Dialogs->Urls[1], LinkAddress("TBXItem19", "English"));  // support, one page for all
    EXPECT_EQ(Dialogs->Urls[0], LinkAddress("TBXItem31", c.language));
    websites.push_back(Dialogs->Urls[0]);
    // Emptied for the next language, whose count starts again from zero.
    Dialogs->Urls.clear();
  }
  EXPECT_NE(websites[0], websites[1]);
  EXPECT_NE(websites[1], websites[2]);
  // The bottom panel in the Options' bottom colour, the box in its top one.
  UpdateSettings([](TIniFile& s) {
    // The colour number keeps red in its lowest byte and green in the next: 255 is pure red,
    // 0xFF00 pure green.
    s.WriteInteger("options", "wtop_SelectedColor", 255);        // red
    s.WriteInteger("options", "wbottom_SelectedColor", 0xFF00);  // green
  });
  form->SetLanguage("English");
  Dialogs->RunAnswer = [&](QDialog& d) {
    d.show();
    // Lets the pending show and layout events run, so that the panel has its final place and
    // colours before the picture is taken.
    QApplication::processEvents();
    const QImage shot = d.grab().toImage();
    QWidget* panel = d.findChild<QWidget*>("RzPanel1");
    // geometry() is relative to the panel's parent, so this point relies on the panel lying
    // directly in the dialog. Two pixels in from the corner keeps clear of the edge.
    EXPECT_EQ(shot.pixelColor(panel->geometry().left() + 2, panel->geometry().bottom() - 2), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 0, 0));
    return int(QDialog::Accepted);
  };
  form->Action("TBXItem17")->trigger();
}

TEST_F(Desktop, HelpLinksAndPostScriptHelp) {
  auto form = Start();
  form->SetLanguage("Russian");
  for (const char* item : {"TBXItem6", "TBXItem19", "TBXItem29", "TBXItem30", "TBXItem31", "TBXItem33"}) {
    ASSERT_TRUE(Enabled(*form, item)) << item;
    form->Action(item)->trigger();
  }
  // One address for each of the six items, in the order triggered, so index 4 is the fifth item,
  // TBXItem31. The set below drops duplicates and still has to hold six.
  ASSERT_EQ(Dialogs->Urls.size(), 6u);
  EXPECT_EQ(Dialogs->Urls[4], LinkAddress("TBXItem31", "Russian"));
  EXPECT_EQ(std::set<std::string>(Dialogs->Urls.begin(), Dialogs->Urls.end()).size(), 6u);
  EXPECT_FALSE(form->Action("TBXItem1")->isVisible());  // Show tips: hidden, and does nothing
  // RunCommand reaches the command by name although its item is hidden. The count of addresses at
  // the end of the test shows that it opened none.
  form->RunCommand("TBXItem1");

  const struct {
    const char* language;
    const char* title;
    const char* step1;
    const char* at;
  } cases[] = {
      {"English", "How to convert PostScript (PDF, PS, EPS, EPI and AI) files?",
       "Step 1. Download and install GhostScript driver.", "GhostScript available for free at "},
      {"Deutsch", "How to convert PostScript (PDF, PS, EPS, EPI and AI) files?",
       "Step 1. Download and install GhostScript driver.", "GhostScript available for free at "},
      {"Russian", "Как конвертировать файлы PostScript (PDF, PS, EPS, EPI и AI)?",
       "Шаг 1. Скачайте и установите драйвер GhostScript.", "GhostScript доступен здесь: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    form->SetLanguage(c.language);
    int shown = 0;
    Dialogs->RunAnswer = [&](QDialog& d) {
      // Other dialogs are turned down and not counted, so the wrong one would leave shown at 0.
      if (d.objectName() != "Form18") return int(QDialog::Rejected);
      d.show();
      ++shown;
      EXPECT_EQ(Caption(d, "Form18"), c.title);
      EXPECT_EQ(d.findChild<QLabel*>("Label3")->text().toStdString(), c.step1);
      EXPECT_EQ(d.findChild<QLabel*>("Label6")->text().toStdString(), c.at);
      // The interpreter comes from the distribution: a package, no address.
      const std::string where = d.findChild<QLabel*>("Label8")->text().toStdString();
      EXPECT_NE(where.find("ghostscript"), std::string::npos);
      EXPECT_EQ(where.find("http"), std::string::npos);
      return int(QDialog::Accepted);
    };
    form->RunCommand("How2Convert");
    EXPECT_EQ(shown, 1);
  }
  // Still the six from the links: neither the hidden command nor the three showings of the help
  // opened an address.
  EXPECT_EQ(Dialogs->Urls.size(), 6u);
}

TEST_F(Desktop, OptionsFromTheToolbarTheMenuAndThePopup) {
  auto form = Start(Picture);
  EXPECT_EQ(form->Action("TBXItem14")->shortcut().toString(), "Ctrl+0");
  int shown = 0;
  // Answers as Cancel without showing the dialog; what matters is that each of the three ways
  // leads to the options dialog and to no other.
  Dialogs->RunAnswer = [&](QDialog& d) {
    if (!dynamic_cast<TOptionsDialog*>(&d)) return int(QDialog::Rejected);
    ++shown;
    return int(QDialog::Rejected);
  };
  for (const char* item : {"Options", "TBXItem14", "Options2"}) {
    ASSERT_TRUE(Enabled(*form, item)) << item;
    form->Action(item)->trigger();
  }
  EXPECT_EQ(shown, 3);
  // The window still holds its options dialog after it was cancelled.
  EXPECT_NE(form->OptionsDialog(), nullptr);
}

}  // namespace desktop_window_test
