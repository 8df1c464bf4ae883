// The window as a new user finds it: zoom commands repaint the picture, a
// small image after a large one shows at its size, a new image drops the
// selection, the edit bar's label, the texts of the recent lists and of Qt's
// own dialogs in every language, the help pages, the open dialog's preview
// of a typed name, and (under a real X server with a window manager) the
// window's place across starts.
#include <QClipboard>
#include <QDialogButtonBox>
#include <QTest>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTreeView>
#include <QWindow>
#include <chrono>
#include <thread>

#include "app/mainwindow/languages.h"
#include "app/mainwindow/widgets/filedialogs.h"
#include "display/ruler.h"
#include "metafilegen.h"
#include "readfile.h"
#include "windowfixture.h"
#include "xvfb.h"
#include "waituntil.h"

namespace {

using namespace window_test;

// Counts the paint events of a widget.
struct TPaintCounter : QObject {
  int Count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    Count += event->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(MainWindow, ZoomCommandsRepaintThePicture) {
  auto form = Start(Picture);
  TIEImageView& view = form->View();
  ASSERT_DOUBLE_EQ(view.GetZoom(), 100);  // 400 x 150 fits: no scroll bars before or after the steps
  TPaintCounter paints;
  view.viewport()->installEventFilter(&paints);
  int viewChanges = 0;
  QObject::connect(&view, &TIEImageView::ViewChange, [&] { ++viewChanges; });
  for (const char* command : {"Zoomin1", "Zoomout1", "Zoomout1", "ActualPixels1", "fit3"}) {
    if (std::string(command) == "fit3") view.SetZoom(90);
    paints.Count = 0;
    viewChanges = 0;
    form->RunCommand(command);
    QApplication::processEvents();
    EXPECT_GT(paints.Count, 0) << command << " at " << view.GetZoom();
    EXPECT_GT(viewChanges, 0) << command;
  }
  EXPECT_EQ(form->Pane(7)->text(), "100%");
}

// A picture without a file (pasted here) zooms with its pane as a file's does.
TEST_F(MainWindow, ZoomPaneFollowsAPictureWithoutAFile) {
  auto form = Start(Picture);
  form->activateWindow();
  ASSERT_TRUE(WaitUntilActive(form.get()));
  form->View().setFocus();
  for (Qt::Key key : {Qt::Key_C, Qt::Key_Q, Qt::Key_V}) {  // copied, closed, pasted
    QTest::keyClick(&form->View(), key, Qt::ControlModifier);
    form->RefreshCommandStates();
  }
  ASSERT_TRUE(form->Document().HasImage());
  ASSERT_EQ(form->Document().FileName(), "");
  EXPECT_EQ(form->Pane(7)->text(), "100%");
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Pane;
  } steps[] = {{Qt::Key_Plus, Qt::NoModifier, "110%"},
               {Qt::Key_Plus, Qt::NoModifier, "120%"},
               {Qt::Key_O, Qt::AltModifier, "110%"},
               {Qt::Key_A, Qt::AltModifier, "100%"}};
  for (const auto& step : steps) {
    QTest::keyClick(&form->View(), step.Key, step.Modifiers);
    EXPECT_EQ(form->Pane(7)->text(), step.Pane) << "at " << form->View().GetZoom();
  }
}

TEST_F(MainWindow, ASmallImageAfterAFittedLargeOneShowsAtItsSize) {
  const std::string large = Dir.File("pictures/large.png"), small = Dir.File("pictures/small.png");
  ASSERT_TRUE(Succeeds("convert -size 3000x2000 xc:gray '" + large + "'"));
  ASSERT_TRUE(Succeeds("convert -size 60x40 xc:green '" + small + "'"));
  auto form = Start(large);
  EXPECT_LT(form->View().GetZoom(), 40);
  form->OpenImageFile(small);
  EXPECT_DOUBLE_EQ(form->View().GetZoom(), 100);
  EXPECT_EQ(form->Pane(7)->text(), "100%");
}

TEST_F(MainWindow, ANewImageDropsTheSelection) {
  const std::string other = Dir.File("pictures/other.png");
  ASSERT_TRUE(Succeeds("convert -size 300x200 xc:green '" + other + "'"));
  auto form = Start(Picture);
  form->View().Select(10, 10, 60, 40);
  ASSERT_TRUE(form->View().GetSelected());
  form->OpenImageFile(other);
  EXPECT_FALSE(form->View().GetSelected());
  form->View().Select(10, 10, 60, 40);
  form->RunCommand("reload2");
  EXPECT_FALSE(form->View().GetSelected());
}

TEST_F(MainWindow, EditBarShowsItsColourLabelAtAnEnglishStart) {
  auto form = Start();
  EXPECT_EQ(ReadUiLanguage(), LangEnglish);  // the first start's language is stored
  auto* label = form->findChild<QLabel*>("TBXLabelItem5");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), " Color: ");
  EXPECT_TRUE(label->isVisibleTo(form.get()));
  form->SetLanguage(LangGerman);
  EXPECT_EQ(label->text(), " Farbe:");
}

TEST_F(MainWindow, RecentListsAndQtsOwnTextsFollowTheLanguage) {
  auto form = Start();
  const auto cancel = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text().remove('&');
  };
  const struct {
    const char* Language;
    const char* Recent;
    const char* Favorites;
    const char* Cancel;
  } cases[] = {{LangGerman, "Zuletzt geöffnete Dateien", "Favorisierte Dateien", "Abbrechen"},
               {LangRussian, "Последние файлы", "Избранные файлы", "Отмена"},
               {LangEnglish, "Recent files", "Favorite files", "Cancel"}};
  for (const auto& c : cases) {
    form->SetLanguage(c.Language);
    EXPECT_EQ(form->Menu("OpenMRU")->title().toStdString(), c.Recent);
    EXPECT_EQ(form->Menu("FavoritesMRU")->title().toStdString(), c.Favorites);
    EXPECT_EQ(cancel().toStdString(), c.Cancel) << c.Language;
  }
}

TEST_F(MainWindow, HelpContentsOpenOurPagesInTheBrowser) {
  auto form = Start();
  form->RunCommand("TBXItem15");
  EXPECT_TRUE(Dialogs->Messages.empty()) << Dialogs->Messages.front();
  ASSERT_EQ(Dialogs->Documents.size(), 1u);
  const std::string page = Dialogs->Documents[0];
  EXPECT_EQ(fs::path(page).filename(), "index.html");
  const std::string text = ReadWholeFile(page);
  // Every menu of the window and the command line are described.
  for (const char* topic : {"File", "Edit", "Image", "Effects", "View", "Zoom", "Tools", "Favorites", "Help",
                            "--output=", "-resize=", "Batch"})
    EXPECT_NE(text.find(topic), std::string::npos) << topic;
}

TEST_F(MainWindow, OpenDialogPreviewsATypedNameAndShowsItsColumns) {
  TOpenImageDialog open(nullptr, "Open", QString::fromStdString(Dir.File("pictures")), 1);
  open.show();
  QApplication::processEvents();
  auto* name = open.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setFocus();
  name->clear();
  for (const QChar c : QString("halves.png")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(name, &key);
  }
  QApplication::processEvents();
  EXPECT_EQ(open.Preview().WidthLabel()->text(), "400");
  EXPECT_EQ(open.Preview().HeightLabel()->text(), "150");
  // Every column of the detail view is whole at the dialog's first size.
  open.setViewMode(QFileDialog::Detail);
  auto* tree = open.findChild<QTreeView*>("treeView");
  ASSERT_NE(tree, nullptr);
  WaitUntil([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; });
  QApplication::processEvents();
  ASSERT_GT(tree->model()->rowCount(tree->rootIndex()), 0);
  const QAbstractItemModel& model = *tree->model();
  for (int row = 0; row < model.rowCount(tree->rootIndex()); ++row)
    for (int column = 1; column <= 3; ++column) {
      const QString text = model.index(row, column, tree->rootIndex()).data().toString();
      EXPECT_LE(tree->fontMetrics().horizontalAdvance(text) + 8, tree->header()->sectionSize(column)) << text.toStdString();
    }
  int columns = 0;
  for (int i = 0; i < tree->header()->count(); ++i) columns += tree->header()->isSectionHidden(i) ? 0 : tree->header()->sectionSize(i);
  EXPECT_LE(columns, tree->viewport()->width());
  EXPECT_GE(tree->header()->sectionSize(0), 200);  // the names
}

TEST_F(MainWindow, OpensWithTheStoredOptions) {
  std::ofstream(Dir.File("home/settings.ini"))
      << "[options]\nSplash_Checked=False\nCheckBox5_Checked=True\nEdit7_Text=80\n";
  const std::vector<uint8_t> wmf = MakeWMF();  // 96 x 48 of its own
  std::ofstream(Dir.File("pictures/d.wmf"), std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), wmf.size());
  auto form = Start(Dir.File("pictures/d.wmf"));
  EXPECT_EQ(form->Pane(5)->text(), "80 x 40");
}

// ---- under X with a window manager

// One start: shows a window, waits until the window manager has framed it,
// runs step and closes the window (which stores its place).
void UnderX(const std::function<void(TMainForm&)>& step) {
  auto form = std::make_unique<TMainForm>();
  form->show();
  WaitUntil([&] { return !form->windowHandle()->frameMargins().isNull() && form->windowHandle()->isExposed(); });
  step(*form);
  form->close();
}

// The window manager has done what was asked of the window: until then
// the events of the window and its frame are handled.
void Settle(TMainForm& form, const std::function<bool()>& done) {
  const auto text = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  EXPECT_TRUE(WaitUntil(done)) << "the window manager did not answer: the window at " << text(form.geometry())
                               << " in a frame at " << text(form.frameGeometry());
}

// The window manager has maximized the window: it spans the screen's free
// width but for its frame's borders, and stays within the free area.
bool Maximized(TMainForm& form) {
  const QRect free = form.screen()->availableGeometry(), window = form.geometry();
  return form.isMaximized() && free.contains(window) && window.width() >= free.width() - 20;
}

TEST(MainWindowUnderXChild, Run) {
  const char* home = getenv("MORVANE_X_HOME");
  if (!home) GTEST_SKIP() << "started by MainWindowUnderX only";
  App();
  IEInitialize();
  setenv("MORVANE_HOME", home, 1);
  QPoint first;
  UnderX([&](TMainForm& form) {
    EXPECT_GT(form.geometry().top(), form.frameGeometry().top()) << "no window manager frames the window";
    form.move(100, 120);
    Settle(form, [&] { return form.frameGeometry().topLeft() == QPoint(100, 120); });
    first = form.frameGeometry().topLeft();
  });
  for (int start = 0; start < 2; ++start)
    UnderX([&](TMainForm& form) { EXPECT_EQ(form.frameGeometry().topLeft(), first) << "start " << start; });
  UnderX([&](TMainForm& form) {  // closed in full screen
    form.RunCommand("fullscreen");
    Settle(form, [&] { return form.geometry() == form.screen()->geometry(); });
  });
  UnderX([&](TMainForm& form) { EXPECT_EQ(form.frameGeometry().topLeft(), first) << "after full screen"; });
  UnderX([&](TMainForm& form) {
    form.showMaximized();
    Settle(form, [&] { return Maximized(form); });
  });
  // Started maximized and closed so: the place to return to is kept.
  UnderX([&](TMainForm& form) {
    Settle(form, [&] { return Maximized(form); });
    EXPECT_TRUE(form.isMaximized());
    const QRect screen = form.screen()->availableGeometry();
    const QRect bar(form.statusBar()->mapToGlobal(QPoint(0, 0)), form.statusBar()->size());
    EXPECT_TRUE(form.statusBar()->isVisible());
    EXPECT_LE(bar.bottom(), screen.bottom()) << "the status bar is off the screen";
  });
  UnderX([&](TMainForm& form) {
    Settle(form, [&] { return Maximized(form); });
    EXPECT_TRUE(form.isMaximized());
    form.showNormal();
    Settle(form, [&] { return !form.isMaximized() && form.frameGeometry().topLeft() == first; });
    EXPECT_EQ(form.frameGeometry().topLeft(), first);
  });
  UnderX([&](TMainForm& form) {
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.frameGeometry().topLeft(), first);
  });
}

TEST(MainWindowUnderX, KeepsItsPlaceAcrossStarts) {
  for (const char* tool : {"Xvfb", "openbox"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  fs::create_directories(dir.File("home"));
  std::ofstream(dir.File("home/settings.ini")) << "[options]\nSplash_Checked=False\n";
  EXPECT_EQ(FailureUnderOpenbox(dir, dir.File("home"), "MainWindowUnderXChild.Run", 600), "");
}

}  // namespace
