/*
 * Lets the user reorder and thin out a list of favourite files while looking at a preview of the
 * current one. The list widget itself holds the working state: the constructor fills it, the
 * toolbar slots and dragging change it, and Items() reads it back, so no second copy has to be
 * kept in step. A change of the current row leads to ShowPreview(). The preview checkbox is
 * separate from OK and Cancel, since it is stored as soon as it is toggled.
 */
#include "app/mainwindow/widgets/favoritesdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/batch/window/formwidgets.h"
#include "app/mainwindow/languages.h"
#include "app/mainwindow/preview.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/imageview.h"
#include "platform/formstorage.h"

namespace {

// Describes the one stored value and its default, on. The constructor and the toggle handler each
// build a new object from it, so both use the same section, name and type.
TFormValues FavoritesSettings() {
  return TFormValues("Favorites", {{"CheckBox2_Checked", TFormPropertyKind::Bool, "True"}});
}

}  // namespace

TFavoritesDialog::TFavoritesDialog(QWidget* parent, const std::vector<std::string>& favorites) : QDialog(parent) {
  setObjectName("Form17");
  setWindowTitle("Organize Favorites");
  setProperty("morvaneText_caption", "Organize Favorites");
  auto* layout = new QVBoxLayout(this);
  auto* toolbar = new QToolBar(this);
  const auto tool = [this, toolbar](const char* name, const char* hint, void (TFavoritesDialog::*slot)()) {
    QAction* action = toolbar->addAction(hint);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setProperty("morvaneText_hint", hint);
    action->setProperty("morvaneText_caption", hint);
    connect(action, &QAction::triggered, this, slot);
  };
  tool("Open", "Move up", &TFavoritesDialog::MoveUp);
  tool("Save", "Move down", &TFavoritesDialog::MoveDown);
  tool("TBXItem1", "Delete", &TFavoritesDialog::DeleteSelected);
  layout->addWidget(toolbar);
  auto* line = new QFrame(this);  // under the toolbar
  line->setObjectName("topline");
  line->setFixedHeight(1);
  layout->addWidget(line);
  auto* middle = new QHBoxLayout;
  FList = new QListWidget(this);
  FList->setObjectName("ListView1");
  FList->setAccessibleName(QString::fromStdString(AccessibleText("Favorites")));
  // Rows can be dragged too, so the order may change without MoveUp() or MoveDown() being called.
  FList->setDragDropMode(QAbstractItemView::InternalMove);
  for (const std::string& file : favorites) FList->addItem(QString::fromStdString(file));
  middle->addWidget(FList, 2);
  auto* frame = new QGroupBox(this);
  frame->setObjectName("GroupBox3");
  auto* previewSide = new QVBoxLayout(frame);
  FView = new TIEImageView(frame);
  FView->setObjectName("mainpct");
  FView->setMinimumSize(160, 120);
  FView->SetAutoShrink(true);
  previewSide->addWidget(FView, 1);
  FShowPreview = new QCheckBox("Show Preview", frame);
  FShowPreview->setObjectName("CheckBox2");
  previewSide->addWidget(FShowPreview);
  middle->addWidget(frame, 1);
  layout->addLayout(middle, 1);
  auto* panel = new QWidget(this);
  panel->setObjectName("RzPanel2");
  auto* buttons = new QHBoxLayout(panel);
  const auto button = [panel, buttons](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, panel);
    b->setObjectName(name);
    b->setProperty("morvaneText_caption", caption);
    buttons->addWidget(b);
    return b;
  };
  connect(button("Button3", "Clear Favorites"), &QPushButton::clicked, this, &TFavoritesDialog::ClearAll);
  buttons->addStretch();
  connect(button("Button1", "OK"), &QPushButton::clicked, this, &QDialog::accept);
  connect(button("Button2", "Cancel"), &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(panel);
  TFormValues settings = FavoritesSettings();
  // Restored before toggled is connected below; otherwise setting the box from the settings would
  // write the same value straight back.
  settings.RestoreFromSettings();
  FShowPreview->setChecked(settings.Bool("CheckBox2_Checked"));
  connect(FShowPreview, &QCheckBox::toggled, this, [](bool on) {
    TFormValues values = FavoritesSettings();
    values.SetBool("CheckBox2_Checked", on);
    values.StoreToSettings();
  });
  connect(FList, &QListWidget::currentRowChanged, this, [this] { ShowPreview(); });
  // The request goes out before the dialog closes, while the item still exists. A file that is
  // gone emits nothing, but the dialog closes all the same.
  connect(FList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (QFileInfo(item->text()).isFile()) emit OpenRequested(item->text());
    reject();
  });
}

void TFavoritesDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, FavoritesDialogTexts());
  // The toolbar in the Options' top colour; the bottom panel, the line
  // under the toolbar, the preview's frame and the list's border in the
  // bottom one.
  PaintFormColours(findChild<QToolBar*>(), findChild<QWidget*>("RzPanel2"),
                   {findChild<QWidget*>("topline"), findChild<QWidget*>("GroupBox3"), FList});
  QDialog::showEvent(event);
}

std::vector<std::string> TFavoritesDialog::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < FList->count(); ++i) items.push_back(FList->item(i)->text().toStdString());
  return items;
}

// The test covers both the top row and -1, which means no current row. takeItem() hands the item
// over without deleting it and insertItem() gives it back to the list, so the same item moves. The
// current row is then set again so that repeated clicks carry on with the same file.
void TFavoritesDialog::MoveUp() {
  const int row = FList->currentRow();
  if (row <= 0) return;
  FList->insertItem(row - 1, FList->takeItem(row));
  FList->setCurrentRow(row - 1);
}

// Taking the item out first shifts the later rows up by one, so row + 1 is the place just below
// its old neighbour: with A, B, C and row 0, the list is B, C after the take and B, A, C after the
// insert.
void TFavoritesDialog::MoveDown() {
  const int row = FList->currentRow();
  if (row < 0 || row >= FList->count() - 1) return;
  FList->insertItem(row + 1, FList->takeItem(row));
  FList->setCurrentRow(row + 1);
}

void TFavoritesDialog::DeleteSelected() {
  const int row = FList->currentRow();
  if (row < 0) return;
  // takeItem() gives up the list's ownership, so the item has to be deleted here.
  delete FList->takeItem(row);
  // The row that moved up into the gap becomes current, or the new last one when the end was
  // deleted: removing row 2 of three leaves two rows, and min(2, 1) selects row 1. An empty list
  // gets -1, no current row.
  if (FList->count() == 0) FList->setCurrentRow(-1);
  else FList->setCurrentRow(std::min(row, FList->count() - 1));
}

void TFavoritesDialog::ClearAll() { FList->clear(); }

// Returns early with the box off or no current row, and does nothing more when the file can't be
// loaded; in these cases the view isn't touched.
void TFavoritesDialog::ShowPreview() {
  QListWidgetItem* item = FList->currentItem();
  if (!FShowPreview->isChecked() || !item) return;
  TIEBitmap picture;
  TPreviewInfo info;
  if (LoadPreview(true, item->text().toStdString(), picture, info)) FView->Assign(picture);
}

#include "moc_favoritesdialog.cpp"
