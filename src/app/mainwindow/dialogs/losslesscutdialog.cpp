/*
 * Lets the user pick a JPEG, mark a rectangle on its preview and write that part to another file.
 * The preview is decoded for display, whereas the cut works from the source file's name, so the
 * pixels in the view never reach the output. OpenSource sets the source and fills the view, and
 * SaveCut combines that name with the view's current selection. File names and messages pass
 * through the callbacks AskOpen, AskSave and OnMessage, each of which may be left unset.
 */
#include "app/mainwindow/dialogs/losslesscutdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedraw.h"
#include "ieimage/io/ieimageio.h"

namespace {
// Rows of kind c carry the texts of the dialog and its controls. The two of kind x belong to no
// control and are fetched by name through LosslessText.
const char* const kLosslessTexts = R"(
LossLess2|c|Lossless Cut|Verlustfreier Zuschnitt|Обрезка без потерь
Label1|c|Step 1. Open JPEG Image.|Schritt 1. JPEG-Bild öffnen.|Шаг 1. Откройте изображение JPEG.
Label2|c|Step 2. Select rectangle.|Schritt 2. Rechteck auswählen.|Шаг 2. Выделите прямоугольник.
Label3|c|Step 3. Save JPEG Image.|Schritt 3. JPEG-Bild speichern.|Шаг 3. Сохраните изображение JPEG.
Button1|c|Open...|Öffnen...|Открыть...
Button2|c|Save...|Speichern...|Сохранить...
MsgCutSameFile|x|The cut cannot be written over its own source.|Der Zuschnitt kann nicht über seine eigene Quelle geschrieben werden.|Нельзя записать вырезку поверх исходного файла.
MsgCutFailed|x|The cut could not be written (is the source a JPEG file?).|Der Zuschnitt konnte nicht geschrieben werden (ist die Quelle eine JPEG-Datei?).|Не удалось записать вырезку (исходный файл — JPEG?).
)";

// Reads the interface language at each call, so a message follows the setting in force when it is
// shown.
std::string LosslessText(const std::string& name) { return TableText(kLosslessTexts, name, ReadUiLanguage()); }
}  // namespace

const std::vector<TTextRow>& TLosslessCutDialog::Texts() { return TextRowsOf(kLosslessTexts); }

TLosslessCutDialog::TLosslessCutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("LossLess2");
  setWindowTitle("Lossless Cut");
  resize(520, 480);
  auto* layout = new QVBoxLayout(this);
  // Adds one row with a label and, if buttonName is given, a button beside it. Without one it
  // returns nullptr, as for step 2, whose result is ignored.
  const auto step = [&](const char* labelName, const char* text, const char* buttonName, const char* caption) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(text, this);
    label->setObjectName(labelName);
    row->addWidget(label, 1);
    QPushButton* button = nullptr;
    if (buttonName) {
      button = new QPushButton(caption, this);
      button->setObjectName(buttonName);
      // Keeps Enter from pressing the button merely because it has the focus.
      button->setAutoDefault(false);
      row->addWidget(button);
    }
    layout->addLayout(row);
    return button;
  };
  QPushButton* open = step("Label1", "Step 1. Open JPEG Image.", "Button1", "Open...");
  step("Label2", "Step 2. Select rectangle.", nullptr, nullptr);
  FView = new TIEImageView(this);
  FView->setObjectName("IEImageView1");
  FView->setAccessibleName(AccessibleName("JPEG image"));
  FView->SetMouseInteract(miSelect);
  layout->addWidget(FView, 1);
  QPushButton* save = step("Label3", "Step 3. Save JPEG Image.", "Button2", "Save...");
  connect(open, &QPushButton::clicked, this, [this] {
    // An unset callback counts as Cancel, and an empty name leaves the present source and picture
    // alone.
    const std::string name = AskOpen ? AskOpen() : std::string();
    if (!name.empty()) OpenSource(name);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    const std::string name = AskSave ? AskSave("out.jpg") : std::string();
    if (name.empty()) return;
    const TCutResult result = SaveCut(name);
    if (!OnMessage) return;
    if (result == TCutResult::SameFile) OnMessage(LosslessText("MsgCutSameFile"));
    else if (result != TCutResult::Written) OnMessage(LosslessText("MsgCutFailed"));
  });
}

void TLosslessCutDialog::OpenSource(const std::string& fileName) {
  // Set before loading, so a file that cannot be displayed still replaces the former source. A
  // later save then works on the newly chosen name, not on the previous picture.
  FSourceFileName = fileName;
  TIEImageIO io;
  try {
    io.LoadFromFile(fileName);
  } catch (const std::exception&) {
    // An exception is turned into the abort flag, so that both ways of failing end in the same
    // branch below.
    io.Aborting = true;
  }
  if (io.Aborting || !io.WorkingBitmap() || io.WorkingBitmap()->IsEmpty()) {
    FView->Clear();  // still the source of the cut
    return;
  }
  FView->Assign(*io.WorkingBitmap());
  FView->SetAutoShrink(true);
  FView->SetZoom(100);
  FView->Update();
}

// The selection is read at the moment of saving. A rectangle without width or height is treated
// like no selection.
TCutResult TLosslessCutDialog::SaveCut(const std::string& target) {
  TIERect r = FView->GetSelectionRect();
  if (!FView->GetSelected() || r.x2 <= r.x1 || r.y2 <= r.y1) {
    // No rectangle: the whole picture (the transform clips to the image).
    r = {0, 0, INT32_MAX / 2, INT32_MAX / 2};
  }
  // The selection's right and bottom edges are exclusive, and the cut takes the last column and
  // row included. A selection from x1 = 16 to x2 = 48 is passed as 16 to 47, which is 32 columns.
  return LosslessCut(FSourceFileName, target, r.x1, r.y1, r.x2 - 1, r.y2 - 1);
}

// The zoom is set again from a zero timer, which runs after the pending show has been handled. The
// view is the timer's context object, so the call is dropped if the view is destroyed first.
void TLosslessCutDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  QDialog::showEvent(event);
  // The picture is fitted once the view has its size.
  QTimer::singleShot(0, FView, [view = FView] {
    view->SetZoom(100);
    view->Update();
  });
}

#include "moc_losslesscutdialog.cpp"
