// The input list: Add, Add all with the masks of the file type (flat and
// with sub-folders on the worker with its wait window), drops, Remove,
// Remove all, list files, Convert of an empty list, and the preview.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/batch/window/formwidgets.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/mainwindow/languages.h"
#include "batchwindow_fixture.h"

namespace inputlist_test {

namespace fs = std::filesystem;

namespace {

// Drives the input list panel through its buttons, drops and double clicks, over a small folder
// tree on disk. The panel asks for its folder, file type and selected names through three
// callbacks that read the fixture, so a test sets Position or Selected, clicks a button by its
// object name and then compares Paths() or the caption. File names for list files, and the
// messages shown, pass through the scripted Services.
class InputList : public BatchWindowTest {
protected:
  void SetUp() override {
    BatchWindowTest::SetUp();
    // Each file holds only the letter x, so filling the list depends on names alone; a test that
    // needs a real picture writes one itself.
    for (const char* name : {"b.jpg", "a.png", "c.JPG", "d.jpeg", "notes.txt", ".hidden.png", "sub/e.jpg", "sub/deep/f.png"})
      std::ofstream(Make(name)) << "x";
    Panel = std::make_unique<TInputListPanel>(nullptr, Services);
    Panel->CurrentFolder = [this] { return Dir.File("in"); };
    // The callbacks read the fields when the panel calls them, so a test may change Position or
    // Selected after the panel is made.
    Panel->TypePosition = [this] { return Position; };
    Panel->SelectedFiles = [this] { return Selected; };
  }
  // Creates the parent folders but not the file, because std::ofstream makes no folders: sub/deep
  // must exist before f.png is opened.
  std::string Make(const std::string& name) {
    const std::string path = Dir.File("in/" + name);
    fs::create_directories(fs::path(path).parent_path());
    return path;
  }
  std::string Caption() { return Panel->findChild<QGroupBox*>("GroupBox1")->title().toStdString(); }
  void Click(const char* button) { Panel->findChild<QPushButton*>(button)->click(); }
  void Select(std::initializer_list<int> rows) {
    QItemSelectionModel* selection = Panel->List().selectionModel();
    selection->clear();
    for (int row : rows) selection->select(Panel->List().model()->index(row, 0), QItemSelectionModel::Select);
  }

  std::unique_ptr<TInputListPanel> Panel;
  int Position = 55;
  std::vector<std::string> Selected;
};

TEST_F(InputList, AddAllTakesTheFolderByTheMasksOfTheFileType) {
  Click("Button4");  // all files, sorted by name, hidden ones and folders left out
  EXPECT_EQ(Panel->Paths(), (std::vector<std::string>{Dir.File("in/a.png"), Dir.File("in/b.jpg"), Dir.File("in/c.JPG"),
                                                      Dir.File("in/d.jpeg"), Dir.File("in/notes.txt")}));
  EXPECT_EQ(Caption(), "Files: 5");
  Click("Button4");  // twice: every file twice
  EXPECT_EQ(Panel->Paths().size(), 10u);
  // Add all appends to what is there, so the list is emptied before the type changes; otherwise
  // the ten old paths would be compared too.
  Click("Button6");
  EXPECT_EQ(Caption(), "Files: 0");
  Position = 4;  // JPEG
  Click("Button4");
  // c.JPG is expected, so the masks have to match whatever the case of the extension.
  EXPECT_EQ(Panel->Paths(), (std::vector<std::string>{Dir.File("in/b.jpg"), Dir.File("in/c.JPG"), Dir.File("in/d.jpeg")}));
  Click("Button6");
  Position = 56;  // no such type: nothing
  Click("Button4");
  EXPECT_TRUE(Panel->Paths().empty());
}

TEST_F(InputList, AddAllWithSubFoldersScansOnAWorkerAndStoresTheChoiceAtOnce) {
  QCheckBox* sub = Panel->findChild<QCheckBox*>("CheckBox3");
  sub->click();
  EXPECT_EQ(ReadSettings().ReadString("file_list", "CheckBox3_Checked", ""), "True");
  Position = 5;  // PNG, MNG, JNG
  Click("Button4");
  // The scan is over when the click returns, so the list can be read at once. The file two levels
  // down is found, sub/e.jpg fails the masks and .hidden.png stays out here too.
  EXPECT_EQ(Panel->Paths(), (std::vector<std::string>{Dir.File("in/a.png"), Dir.File("in/sub/deep/f.png")}));
  TInputListPanel again(nullptr, Services);
  again.Restore();
  EXPECT_TRUE(again.findChild<QCheckBox*>("CheckBox3")->isChecked());
}

TEST_F(InputList, TheWaitWindowSpeaksTheListsLanguage) {
  ApplyFormTexts(Panel.get(), InputListTexts(), LangRussian);
  // No language is passed to the dialog; it has to come from the parent panel, which is why the
  // panel gets its Russian texts first.
  TScanWaitDialog wait(Panel.get());
  EXPECT_EQ(wait.objectName(), "Form23");
  EXPECT_EQ(wait.windowTitle().toStdString(), "Подождите, пожалуйста...");
  EXPECT_EQ(wait.findChild<QPushButton*>("Button1")->text().toStdString(), "Отмена");
  wait.ShowStatus(250, 3, "f.png", "/x/");
  EXPECT_EQ(wait.findChild<QLabel*>("Label1")->text().toStdString(), "Проверено: 250 файл(ов)");
  EXPECT_EQ(wait.findChild<QLabel*>("Label4")->text().toStdString(), "Путь: /x/");
  EXPECT_EQ(Caption(), "Файлов: 0");
}

TEST_F(InputList, AddRemoveAndDrops) {
  Selected = {Dir.File("in/a.png")};
  Click("Button3");
  Selected = {Dir.File("in/missing.png")};  // one name must be a file
  Click("Button3");
  Selected = {Dir.File("in/b.jpg"), Dir.File("in/zz.jpg"), Dir.File("in/c.JPG")};  // several: taken as they are
  Click("Button3");
  EXPECT_EQ(Panel->Paths(), (std::vector<std::string>{Dir.File("in/a.png"), Dir.File("in/b.jpg"), Dir.File("in/zz.jpg"),
                                                      Dir.File("in/c.JPG")}));
  // Rows 1 and 3 are b.jpg and c.JPG. Taking out row 1 moves c.JPG to row 2, so the removal must
  // not go on with stale row numbers; the old rows 0 and 2 are left.
  Select({1, 3});  // two rows that are not next to each other
  Click("Button5");
  EXPECT_EQ(Panel->Paths(), (std::vector<std::string>{Dir.File("in/a.png"), Dir.File("in/zz.jpg")}));

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir.File("in/sub"))),
                QUrl::fromLocalFile(QString::fromStdString(Dir.File("in/d.jpeg"))),
                QUrl::fromLocalFile(QString::fromStdString(Dir.File("in/notes.txt"))),
                QUrl::fromLocalFile(QString::fromStdString(Dir.File("in/b.jpg")))});
  Panel->show();
  // Both events only point at data, so it has to outlive them; sendEvent delivers at once, and the
  // result can be read on the next line.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Panel.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Panel.get(), &drop);
  // Two paths were left and three of the four dropped URLs are files: 2 + 3 = 5.
  EXPECT_EQ(Panel->Paths().size(), 5u);  // the folder is left out
  EXPECT_EQ(Caption(), "Files: 5");
}

TEST_F(InputList, ListFilesSaveAndLoad) {
  Position = 55;
  Click("Button4");
  Services.SaveName = Dir.File("batch");
  ASSERT_TRUE(Panel->SaveList());
  EXPECT_EQ(ReadWholeFile(Dir.File("batch.txt")).substr(0, Dir.File("in/a.png").size() + 2),
            Dir.File("in/a.png") + "\r\n");
  Services.SaveName = Dir.File("list.lst");
  ASSERT_TRUE(Panel->SaveList());
  // The ending is added, not exchanged: list.lst becomes list.lst.txt, just as batch became
  // batch.txt.
  EXPECT_TRUE(fs::exists(Dir.File("list.lst.txt")));
  fs::remove(Dir.File("in/b.jpg"));
  Services.OpenName = Dir.File("batch.txt");
  ASSERT_TRUE(Panel->LoadList());
  // Loading drops names whose file is gone and replaces the list: five were saved, b.jpg was
  // deleted, four remain. Appending would give nine.
  EXPECT_EQ(Panel->Paths().size(), 4u);  // one file less
  Services.SaveName = Dir.File("no/such/folder/x.txt");
  EXPECT_FALSE(Panel->SaveList());
  EXPECT_EQ(Services.Messages.size(), 1u);
}

// A list file that cannot be written or read is told in the interface
// language, with its name.
TEST_F(InputList, AListFileThatFailsIsToldInTheLanguage) {
  Click("Button4");
  const struct {
    const char* Language;
    const char* Write;
    const char* Read;
  } cases[] = {{LangGerman, "Datei nicht schreibbar: ", "Datei nicht lesbar: "},
               {LangRussian, "Не удаётся записать файл ", "Не удаётся прочитать файл "},
               {LangEnglish, "Cannot write ", "Cannot read "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    // One panel serves all three languages, so the message text cannot be fixed when the panel is
    // made.
    SetLanguage(c.Language);
    Services.Messages.clear();
    Services.SaveName = Dir.File("no/such/folder/x.txt");
    EXPECT_FALSE(Panel->SaveList());
    Services.OpenName = Dir.File("no/such/list.txt");
    EXPECT_FALSE(Panel->LoadList());
    EXPECT_EQ(Services.Messages,
              std::vector<std::string>({c.Write + Services.SaveName, c.Read + Services.OpenName}));
  }
}

TEST_F(InputList, ConvertWithAnEmptyListDoesNothingAndCancelEmptiesIt) {
  int converts = 0, cancels = 0;
  Panel->OnConvert = [&converts] { ++converts; };
  Panel->OnCancel = [&cancels] { ++cancels; };
  Click("Button1");
  EXPECT_EQ(converts, 0);
  Click("Button4");
  Click("Button1");
  EXPECT_EQ(converts, 1);
  Click("Button2");
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(Panel->Paths().empty());
}

TEST_F(InputList, ADoubleClickOpensPicturesOnly) {
  ASSERT_TRUE(WritePicture(Dir.File("in/real.png"), 4, 4));
  Panel->SetPaths({Dir.File("in/notes.txt"), Dir.File("in/real.png")});
  // The signal is emitted directly, without mouse events; row 0 is the text file and must open
  // nothing.
  for (int row : {0, 1}) emit Panel->List().doubleClicked(Panel->List().model()->index(row, 0));
  EXPECT_EQ(Services.Opened, std::vector<std::string>{Dir.File("in/real.png")});
}

}  // namespace

}  // namespace inputlist_test
