// Tools > "Resource loader...": the window over a module built with
// mingw-w64, its tree, each kind of leaf shown in its view, the zoom box and
// grid, saving, the window kept for the run, its stored settings and texts.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <sstream>

#include "app/mainwindow/dialogs/resloaderdialog.h"
#include "display/imageview.h"
#include "display/printpreview.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"
#include "pefixture.h"
#include "platform/inifile.h"
#include "platform/settings.h"
#include "windowfixture.h"

namespace resloader_window_test {

using namespace window_test;

class ResourceLoader : public MainWindow {
protected:
  static void SetUpTestSuite() {
    if (!HavePEFixtureTools()) return;
    Fixtures = new TempDir;
    Built = BuildPEFixtures(*Fixtures);
  }
  static void TearDownTestSuite() {
    delete Fixtures;
    Fixtures = nullptr;
  }
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    if (!Built) GTEST_SKIP() << "mingw-w64 binutils, icoutils or ImageMagick missing";
  }
  static std::string Module() { return Fixtures->File("x86_64.dll"); }

  // Runs the command; inside, the open dialog is answered with module and
  // use gets the loader; the loader's result is Rejected (closed).
  void RunLoader(TMainForm& form, const std::string& module, const std::function<void(TResLoader&)>& use) {
    bool shown = false;
    Dialogs->RunAnswer = [&](QDialog& d) {
      if (auto* files = qobject_cast<QFileDialog*>(&d)) {
        files->selectFile(QString::fromStdString(module));
        return int(QDialog::Accepted);
      }
      auto* loader = qobject_cast<TResLoader*>(&d);
      if (!loader) return int(QDialog::Rejected);
      shown = true;
      loader->show();
      QApplication::processEvents();
      use(*loader);
      loader->reject();
      return int(QDialog::Rejected);
    };
    ASSERT_TRUE(form.Action("SpTBXItem18")->isEnabled());
    form.Action("SpTBXItem18")->trigger();
    EXPECT_TRUE(shown);
  }
  // Selects the leaf at path and waits for its picture.
  static void Choose(TResLoader& loader, const std::vector<std::string>& path) {
    QTreeWidgetItem* item = loader.FindItem(path);
    ASSERT_NE(item, nullptr) << path.back();
    loader.Tree().setCurrentItem(item);
    loader.FinishLoad();
    EXPECT_FALSE(loader.Loading());
    QApplication::processEvents();
  }
  static std::vector<std::string> Labels(const QTreeWidgetItem* parent) {
    std::vector<std::string> labels;
    for (int i = 0; i < parent->childCount(); ++i) labels.push_back(parent->child(i)->text(0).toStdString());
    return labels;
  }

  static inline TempDir* Fixtures = nullptr;
  static inline bool Built = false;
};

TEST_F(ResourceLoader, BrowsesShowsAndSavesTheResourcesOfAModule) {
  auto form = Start();
  const std::string saved = Dir.File("icon.png");
  TIEIODialogs hooks = IEIODialogs();
  IEIODialogs().FileDialog = [&](TIEImageIO&, TIEFileDialogRequest& request) {
    EXPECT_TRUE(request.Save);
    EXPECT_EQ(request.InitialDir, "");
    EXPECT_EQ(request.FileName, "");
    return saved;
  };
  RunLoader(*form, Module(), [&](TResLoader& loader) {
    EXPECT_EQ(loader.windowTitle(), "Resource loader (PE Explorer)");
    loader.OpenClick();
    QTreeWidget& tree = loader.Tree();
    std::vector<std::string> types;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) types.push_back(tree.topLevelItem(i)->text(0).toStdString());
    EXPECT_EQ(types, (std::vector<std::string>{"PNG", "Cursor", "Bitmap", "Icon", "RCData", "GroupCursor", "GroupIcon"}));
    QTreeWidgetItem* icons = loader.FindItem({"GroupIcon"});
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(Labels(icons), (std::vector<std::string>{"APPICON", "INTRESOURCE:1"}));
    EXPECT_EQ(Labels(icons->child(1)),
              (std::vector<std::string>{"16 x 16 32-bit", "32 x 32 32-bit", "48 x 48 32-bit", "256 x 256 32-bit"}));
    EXPECT_EQ(Labels(loader.FindItem({"GroupCursor", "INTRESOURCE:7"})), std::vector<std::string>{"32 x 32 1-bit"});

    // 100 %: the icon's opaque left half shows as its pixels, red at the
    // top, blue at the bottom.
    loader.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(3);
    Choose(loader, {"GroupIcon", "INTRESOURCE:1", "32 x 32 32-bit"});
    TIEImageView& view = loader.View();
    ASSERT_EQ(view.GetIEBitmap()->GetWidth(), 32);
    EXPECT_DOUBLE_EQ(view.GetZoom(), 100);
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(view.XBmp2Scr(2), view.YBmp2Scr(0)), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(view.XBmp2Scr(2), view.YBmp2Scr(31)), QColor(0, 0, 255));
    loader.findChild<QAction*>("Convert")->trigger();
    ASSERT_TRUE(fs::exists(saved));
    if (HaveTool("compare")) {
      EXPECT_EQ(RunOutput("compare -metric AE '" + saved + "' '" + Fixtures->File("p32.png") + "' null: 2>&1"), "0");
    }

    // Every other kind of leaf.
    const struct {
      std::vector<std::string> Path;
      int Width, Height;
    } leaves[] = {
        {{"GroupIcon", "INTRESOURCE:1", "256 x 256 32-bit"}, 256, 256},  // a PNG entry
        {{"GroupCursor", "INTRESOURCE:7", "32 x 32 1-bit"}, 32, 32},
        {{"Bitmap", "INTRESOURCE:5"}, 8, 8},
        {{"PNG", "LOGO"}, 16, 16},  // by content
        {{"RCData", "INTRESOURCE:12"}, 24, 24},
        {{"RCData", "INTRESOURCE:9"}, 0, 0},  // no picture: nothing shown
    };
    for (const auto& leaf : leaves) {
      SCOPED_TRACE(leaf.Path.back());
      Choose(loader, leaf.Path);
      EXPECT_EQ(view.GetIEBitmap()->GetWidth(), leaf.Width);
      EXPECT_EQ(view.GetIEBitmap()->GetHeight(), leaf.Height);
    }

    // Auto Fit, then 800 % with the grid.
    Choose(loader, {"Bitmap", "INTRESOURCE:5"});
    loader.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(0);
    EXPECT_TRUE(view.GetAutoFit());
    EXPECT_DOUBLE_EQ(view.GetZoom(), view.GetFitValue());
    loader.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(6);
    EXPECT_FALSE(view.GetAutoFit());
    EXPECT_DOUBLE_EQ(view.GetZoom(), 800);
    EXPECT_TRUE(view.GetDisplayGrid());
    loader.findChild<QCheckBox*>("CheckBox1")->setChecked(false);
    EXPECT_FALSE(view.GetDisplayGrid());
  });
  IEIODialogs() = hooks;

  // The window lives on: its module, tree and zoom are there the next time.
  RunLoader(*form, Module(), [&](TResLoader& loader) {
    EXPECT_EQ(loader.Browser().FileName(), Module());
    EXPECT_NE(loader.FindItem({"GroupIcon", "APPICON", "32 x 32 32-bit"}), nullptr);
    EXPECT_EQ(loader.findChild<QComboBox*>("ComboBox1")->currentIndex(), 6);
  });
  EXPECT_EQ(form->findChildren<TResLoader*>().size(), 1);

  // The zoom box and the grid are stored; a new run restores them.
  const TIniFile settings = ReadSettings();
  EXPECT_EQ(settings.ReadString("res_loader", "ComboBox1_ItemIndex", ""), "6");
  EXPECT_EQ(settings.ReadString("res_loader", "CheckBox1_Checked", ""), "False");
  form.reset();
  form = Start();
  TResLoader loader(form.get());
  EXPECT_EQ(loader.findChild<QComboBox*>("ComboBox1")->currentIndex(), 6);
  EXPECT_FALSE(loader.View().GetDisplayGrid());
  EXPECT_DOUBLE_EQ(loader.View().GetZoom(), 800);
}

namespace {
// A 64-bit program whose one icon holds seven images of four depths, the
// seventh a PNG; grp.ico is the icon as wrestool takes it out.
const char* kSevenIconsScript = R"(set -e
/usr/bin/python3 - <<'PY'
from PIL import Image
for s in (16, 24, 32, 48, 64, 128, 256):
    im = Image.new('RGBA', (s, s))
    im.putdata([(255 * x // (s - 1), 255 * y // (s - 1), 40 + s // 4, 255 if (x + 2 * y) % 7 else 0)
                if s > 24 else ((255, 0, 0, 255) if x < s // 2 else (0, 0, 255, 0)) for y in range(s) for x in range(s)])
    im.save('i%d.png' % s)
PY
icotool -c -o seven.ico -b 4 i16.png -b 8 i24.png -b 32 i32.png i48.png -b 24 i64.png -b 32 i128.png -r i256.png
printf '1 ICON "seven.ico"\n' > seven.rc
x86_64-w64-mingw32-windres --preprocessor=cpp -i seven.rc -o seven.o
x86_64-w64-mingw32-ld -e 0 -o seven.exe seven.o
wrestool -x -t 14 seven.exe -o grp.ico
)";

// Once the library's save picture dialog shows: the file name typed, Save.
void AnswerSaveDialog(const std::string& file) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, file] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "IESaveDialog" || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
    static_cast<QDialog*>(dialog)->accept();
  });
  timer->start();
}
}  // namespace

// The images of a 64-bit program's icon list as icotool lists them; Save,
// through the library's own save dialog, writes the chosen one as icotool
// takes it out.
TEST_F(ResourceLoader, SavesTheChosenImageOfASixtyFourBitProgramsIcon) {
  if (!HaveTool("wrestool") || !HaveTool("compare")) GTEST_SKIP() << "icoutils or ImageMagick missing";
  std::ofstream(Dir.File("seven.sh")) << kSevenIconsScript;
  ASSERT_TRUE(Succeeds("cd '" + Dir.File("") + "' && sh seven.sh"));
  // icotool's list: "--width=16 --height=16 --bit-depth=4" and so on.
  std::vector<std::string> expected;
  std::istringstream listed(RunOutput("icotool -l '" + Dir.File("grp.ico") + "'"));
  for (std::string line; std::getline(listed, line);) {
    const auto value = [&](const std::string& key) {
      const size_t at = line.find("--" + key + "=") + key.size() + 3;
      return line.substr(at, line.find(' ', at) - at);
    };
    expected.push_back(value("width") + " x " + value("height") + " " + value("bit-depth") + "-bit");
  }
  ASSERT_EQ(expected.size(), 7u);
  auto form = Start();
  const TIEIODialogs hooks = IEIODialogs();
  IERegisterQtIODialogs();
  RunLoader(*form, Dir.File("seven.exe"), [&](TResLoader& loader) {
    loader.OpenClick();
    QTreeWidgetItem* group = loader.FindItem({"GroupIcon", "INTRESOURCE:1"});
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Labels(group), expected);
    for (int index : {4, 1, 7}) {  // 48 x 48 32-bit, 16 x 16 4-bit, the PNG
      SCOPED_TRACE(expected[index - 1]);
      Choose(loader, {"GroupIcon", "INTRESOURCE:1", expected[index - 1]});
      const std::string saved = Dir.File("saved" + std::to_string(index) + ".png");
      AnswerSaveDialog(saved);
      loader.findChild<QAction*>("Convert")->trigger();
      ASSERT_TRUE(fs::exists(saved));
      const std::string theirs = Dir.File("theirs" + std::to_string(index) + ".png");
      ASSERT_TRUE(Succeeds("icotool -x -i " + std::to_string(index) + " -o '" + theirs + "' '" + Dir.File("grp.ico") + "'"));
      // Compared over magenta, so that what is transparent counts too.
      for (const std::string& f : {saved, theirs})
        ASSERT_TRUE(Succeeds("convert '" + f + "' -background magenta -flatten '" + f + ".flat.png'"));
      EXPECT_EQ(RunOutput("compare -metric AE '" + saved + ".flat.png' '" + theirs + ".flat.png' null: 2>&1"), "0");
    }
  });
  IEIODialogs() = hooks;
}

TEST_F(ResourceLoader, CancelAndAFileThatIsNoModule) {
  auto form = Start();
  RunLoader(*form, Module(), [&](TResLoader& loader) {
    loader.OpenClick();
    ASSERT_EQ(loader.Tree().topLevelItemCount(), 7);
    // A name of no file changes nothing; a file that is no module empties the tree.
    loader.OpenModule(Dir.File("none.dll"));
    EXPECT_EQ(loader.Tree().topLevelItemCount(), 7);
    loader.OpenModule(Picture);
    EXPECT_EQ(loader.Tree().topLevelItemCount(), 0);
    // Cancel in the open dialog keeps what is there.
    loader.OpenModule(Module());
    loader.RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
    loader.OpenClick();
    EXPECT_EQ(loader.Tree().topLevelItemCount(), 7);
  });
}

TEST_F(ResourceLoader, TextsInEachLanguage) {
  auto form = Start();
  const struct {
    const char* Language;
    const char* Caption;
    const char* Fit;
    const char* Grid;
    const char* OpenHint;
    const char* Save;  // the picture buttons' and the tree's names
    const char* Tree;
  } languages[] = {
      {"Deutsch", "Ressourcen-Lader (PE-Explorer)", "Einpassen", "Raster anzeigen", "Öffnen", "Speichern", "Ressourcen"},
      {"Russian", "Загрузчик ресурсов (PE Explorer)", "Вписать", "Показать сетку", "Открыть", "Сохранить", "Ресурсы"},
      {"English", "Resource loader (PE Explorer)", "Auto Fit", "Show Grid", "Open", "Save", "Resources"},
  };
  const auto spoken = [](QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.Language);
    form->SetLanguage(l.Language);
    EXPECT_EQ(form->Action("SpTBXItem18")->text().toStdString().empty(), false);
    RunLoader(*form, Module(), [&](TResLoader& loader) {
      EXPECT_EQ(loader.windowTitle().toStdString(), l.Caption);
      EXPECT_EQ(loader.findChild<QComboBox*>("ComboBox1")->itemText(0).toStdString(), l.Fit);
      EXPECT_EQ(loader.findChild<QCheckBox*>("CheckBox1")->text().toStdString(), l.Grid);
      EXPECT_EQ(loader.findChild<QAction*>("Options")->toolTip().toStdString(), l.OpenHint);
      // The buttons that show only a picture read as their hints.
      auto* bar = loader.findChild<QToolBar*>("ToolBar1");
      EXPECT_EQ(spoken(bar->widgetForAction(loader.findChild<QAction*>("Options"))), l.OpenHint);
      EXPECT_EQ(spoken(bar->widgetForAction(loader.findChild<QAction*>("Convert"))), l.Save);
      EXPECT_EQ(spoken(&loader.Tree()), l.Tree);
    });
  }
}

}  // namespace resloader_window_test
