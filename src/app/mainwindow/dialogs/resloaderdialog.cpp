/*
 * Shows the resources of a PE module as a tree and the picture of the selected leaf beside it.
 * OpenModule hands the file to FBrowser, and BuildTree turns its nodes into items that carry
 * bookmark addresses. Selecting a leaf starts a decode and the FPoll timer; PollLoad watches the
 * decode from the window's thread, and ShowLoaded hands the result to FView and ends the decode.
 * The running timer is also what counts as loading. Settings are read at the end of the
 * constructor and written by done.
 */
#include "app/mainwindow/dialogs/resloaderdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/batch/window/formwidgets.h"
#include "app/mainwindow/reasons.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/imageview.h"
#include "ieimage/io/ieimageio.h"

namespace {

// The columns are name, kind letter, English, German and Russian. Widget rows go by the object
// names set in the constructor, so both must change together. Rows marked x name no widget and are
// fetched through Text. The save message ends in a space because SaveClick appends the file name
// directly.
const char* const kResLoaderTexts = R"(
ResLoader|c|Resource loader (PE Explorer)|Ressourcen-Lader (PE-Explorer)|Загрузчик ресурсов (PE Explorer)
Options|h|Open|Öffnen|Открыть
Convert|h|Save|Speichern|Сохранить
ExitApp|h|Exit|Beenden|Выход
CheckBox1|c|Show Grid|Raster anzeigen|Показать сетку
StopLoad|c|Stop|Stopp|Стоп
ComboBox1Fit|x|Auto Fit|Einpassen|Вписать
OpenDialog1|t|Open|Öffnen|Открыть
FilterModules|x|PE module|PE-Modul|Модуль PE
FilterAll|x|All Files|Alle Dateien|Все файлы
MsgResourceSaveFailed|x|The image could not be written: |Das Bild konnte nicht geschrieben werden: |Не удалось записать изображение: 
)";

constexpr int kResLoaderFormVersion = 1;
constexpr const char* kModulePatterns = "*.exe *.dll *.ocx *.cpl *.scr *.mui *.bpl *.ime *.icl";
// A decode still running after this many polls (10 ms each) shows its progress.
constexpr int kProgressAfterPolls = 15;

// The tree's pictures, drawn here: a closed folder, an open folder and a
// page with a picture on it (a leaf).
enum TResLoaderIcon { kIconClosed, kIconOpen, kIconLeaf };

QIcon DrawResLoaderIcon(TResLoaderIcon kind) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  if (kind == kIconLeaf) {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 11, 13);
    p.fillRect(4, 4, 8, 5, QColor(70, 130, 200));
    p.fillRect(4, 9, 8, 3, QColor(60, 150, 60));
  } else {
    p.setPen(QColor(120, 90, 20));
    p.setBrush(QColor(230, 190, 80));
    p.drawRect(1, 2, 5, 2);
    p.drawRect(1, 4, 13, 10);
    if (kind == kIconOpen) {
      p.setBrush(QColor(250, 225, 130));
      p.drawPolygon(QPolygon({QPoint(4, 7), QPoint(15, 7), QPoint(12, 14), QPoint(1, 14)}));
    }
  }
  return QIcon(pixmap);
}

// A node with children shows an open folder while expanded (a closed one
// while also selected), else a closed one; a leaf its page.
class TResLoaderTreeDelegate : public QStyledItemDelegate {
public:
  // FIcons is indexed by TResLoaderIcon, so its initialisers must stay in the order of that enum.
  explicit TResLoaderTreeDelegate(QTreeWidget* tree)
      : QStyledItemDelegate(tree), FTree(tree),
        FIcons{DrawResLoaderIcon(kIconClosed), DrawResLoaderIcon(kIconOpen), DrawResLoaderIcon(kIconLeaf)} {}

protected:
  // The icon is chosen whenever a row's options are prepared, so expanding or selecting a node
  // needs no change to its item.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    TResLoaderIcon kind = kIconLeaf;
    if (index.model()->hasChildren(index))
      kind = FTree->isExpanded(index) && !(option->state & QStyle::State_Selected) ? kIconOpen : kIconClosed;
    option->icon = FIcons[kind];
    // The items carry no decoration of their own, so the base class leaves this flag unset, and
    // the icon would not be drawn without it.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
  }

private:
  QTreeWidget* FTree;
  QIcon FIcons[3];
};

void AddResourceItems(QTreeWidgetItem* parent, const std::vector<TResourceNode>& nodes) {
  for (const TResourceNode& node : nodes) {
    auto* item = new QTreeWidgetItem(parent, {QString::fromStdString(node.Label)});
    // The bookmark's address is kept as an integer, which SelectionChanged casts back. The item
    // does not own the bookmark, so the tree must be rebuilt whenever the browser replaces its
    // nodes.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.Bookmark)));
    AddResourceItems(item, node.Children);
  }
}

}  // namespace

const std::vector<TTextRow>& TResLoader::Texts() { return TextRowsOf(kResLoaderTexts); }

// Left and Top of -1 mean that no place is stored; RestoreSettings then does not move the window.
// WindowState is 0 for normal and 2 for maximized.
TFormValues TResLoader::Settings() {
  using K = TFormPropertyKind;
  return TFormValues("res_loader",
                     {{"Left", K::Int, "-1"},
                      {"Top", K::Int, "-1"},
                      {"Width", K::Int, "640"},
                      {"Height", K::Int, "460"},
                      {"WindowState", K::Int, "0"},
                      {"ActiveControl", K::Text, ""},
                      {"CheckBox1_Checked", K::Bool, "True"},
                      {"ComboBox1_ItemIndex", K::Int, "0"},
                      {"IEImageView1_AutoFit", K::Bool, "True"}},
                     {}, kResLoaderFormVersion);
}

std::string TResLoader::Text(const std::string& name) const { return TableText(kResLoaderTexts, name, FLanguage); }

TResLoader::TResLoader(QWidget* parent) : QDialog(parent) {
  setObjectName("ResLoader");
  setWindowTitle("Resource loader (PE Explorer)");
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FToolBar = new QToolBar(this);
  FToolBar->setObjectName("ToolBar1");
  const auto button = [this](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    QAction* action = FToolBar->addAction(style()->standardIcon(icon), hint);
    action->setObjectName(name);
    action->setToolTip(hint);
    return action;
  };
  connect(button("Options", QStyle::SP_DialogOpenButton, "Open"), &QAction::triggered, this, &TResLoader::OpenClick);
  connect(button("Convert", QStyle::SP_DialogSaveButton, "Save"), &QAction::triggered, this, &TResLoader::SaveClick);
  // Exit goes through accept and so through done, which stores the settings.
  connect(button("ExitApp", QStyle::SP_DialogCloseButton, "Exit"), &QAction::triggered, this, &QDialog::accept);
  layout->addWidget(FToolBar);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(4, 4, 0, 4);
  FTree = new QTreeWidget(left);
  FTree->setObjectName("TreeView1");
  FTree->setHeaderHidden(true);
  FTree->setItemDelegate(new TResLoaderTreeDelegate(FTree));
  leftLayout->addWidget(FTree, 1);
  FZoom = new QComboBox(left);
  FZoom->setObjectName("ComboBox1");
  FZoom->addItem("Auto Fit");
  for (int i = 1; i < kResourceZoomItems; ++i) FZoom->addItem(QString("%1%").arg(ResourceZoomPercent(i)));
  leftLayout->addWidget(FZoom);
  FGrid = new QCheckBox("Show Grid", left);
  FGrid->setObjectName("CheckBox1");
  FGrid->setChecked(true);
  leftLayout->addWidget(FGrid);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 4, 4, 4);
  FView = new TIEImageView(right);
  FView->setObjectName("IEImageView1");
  FView->SetAutoFit(true);
  FView->SetDisplayGrid(true);
  const QColor face = palette().color(QPalette::Window);
  // Red goes into the lowest byte and blue into the third: a face colour of (240, 230, 220)
  // becomes 0xDCE6F0.
  FView->SetBackground(static_cast<TColor>(face.red() | face.green() << 8 | face.blue() << 16));
  rightLayout->addWidget(FView, 1);
  auto* progressRow = new QHBoxLayout();
  FProgress = new QProgressBar(right);
  FProgress->setObjectName("ProgressBar1");
  FProgress->setRange(0, 100);
  progressRow->addWidget(FProgress, 1);
  FStop = new QPushButton("Stop", right);
  FStop->setObjectName("StopLoad");
  // Push buttons in a QDialog are auto default, so Enter could otherwise press Stop.
  FStop->setAutoDefault(false);
  progressRow->addWidget(FStop);
  rightLayout->addLayout(progressRow);
  FProgress->hide();
  FStop->hide();
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 440});
  layout->addWidget(split, 1);

  FPoll = new QTimer(this);
  FPoll->setInterval(10);
  connect(FPoll, &QTimer::timeout, this, &TResLoader::PollLoad);
  // The timer keeps running after a stop, so a later PollLoad still picks up the decode once it
  // reports that it has finished.
  connect(FStop, &QPushButton::clicked, this, [this] {
    if (TResourceDecode* load = FBrowser.Load()) load->Stop();
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, &TResLoader::SelectionChanged);
  connect(FZoom, qOverload<int>(&QComboBox::currentIndexChanged), this, &TResLoader::ApplyZoom);
  connect(FGrid, &QCheckBox::toggled, this, [this](bool on) { FView->SetDisplayGrid(on); });
  RestoreSettings();
}

// Ends a decode still running before the members and child widgets go.
TResLoader::~TResLoader() { FBrowser.StopLoad(); }

void TResLoader::RestoreSettings() {
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  resize(std::max(stored.Int("Width"), 320), std::max(stored.Int("Height"), 240));
  if (stored.Int("Left") >= 0 && stored.Int("Top") >= 0) move(stored.Int("Left"), stored.Int("Top"));
  if (stored.Int("WindowState") == 2) setWindowState(Qt::WindowMaximized);
  const std::string active = stored.Text("ActiveControl");
  if (QWidget* control = active.empty() ? nullptr : findChild<QWidget*>(QString::fromStdString(active)))
    control->setFocus();
  FView->SetAutoFit(stored.Bool("IEImageView1_AutoFit"));
  FGrid->setChecked(stored.Bool("CheckBox1_Checked"));
  FView->SetDisplayGrid(FGrid->isChecked());
  // The index is clamped because a stored number beyond the list would leave the box with no entry
  // selected.
  FZoom->setCurrentIndex(std::clamp(stored.Int("ComboBox1_ItemIndex"), 0, kResourceZoomItems - 1));
  // Setting the index the box already has emits no signal, so the zoom is applied explicitly. It
  // comes after the stored auto fit flag and overrides it to match the zoom box.
  ApplyZoom();
}

// Starts from the stored values, so whatever is not set below survives. A hidden window keeps its
// stored placement; a maximized one keeps its stored Left and Top and saves its normal size, not
// the size of the screen.
void TResLoader::StoreSettings() {
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  if (isVisible()) {
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    if (!isMaximized()) {
      // pos includes the window frame, as move expects on the way back; the width and height leave
      // it out, as resize expects.
      stored.SetInt("Left", pos().x());
      stored.SetInt("Top", pos().y());
    }
    stored.SetInt("Width", normal.width());
    stored.SetInt("Height", normal.height());
    stored.SetInt("WindowState", isMaximized() ? 2 : 0);
  }
  QWidget* focus = focusWidget();
  stored.SetText("ActiveControl", focus ? focus->objectName().toStdString() : std::string());
  stored.SetBool("CheckBox1_Checked", FGrid->isChecked());
  stored.SetInt("ComboBox1_ItemIndex", FZoom->currentIndex());
  stored.SetBool("IEImageView1_AutoFit", FView->GetAutoFit());
  stored.StoreToSettings();
}

void TResLoader::ApplyLanguage() {
  // The window lives for the whole run: every language is applied, English too.
  FLanguage = ReadUiLanguage();
  const std::string language = FLanguage == LangGerman || FLanguage == LangRussian ? FLanguage : LangEnglish;
  ApplyTextRows(this, Texts(), {}, language, [](const std::string&, TTextProperty, const std::string&) {});
  FZoom->setItemText(0, QString::fromStdString(Text("ComboBox1Fit")));
  // The tool buttons show only a picture: each reads as its hint.
  for (QAction* action : FToolBar->actions()) action->setText(action->toolTip());
  const auto name = [&language](const char* english) {
    return QString::fromStdString(AccessibleText(english, language));
  };
  FTree->setAccessibleName(name("Resources"));
  FZoom->setAccessibleName(name("Zoom"));
  FView->setAccessibleName(name("Resource image"));
}

void TResLoader::showEvent(QShowEvent* event) {
  ApplyLanguage();
  PaintFormColours(FToolBar, nullptr);  // the toolbar in the top colour
  QDialog::showEvent(event);
  // The image is fitted once the view has its size.
  QTimer::singleShot(0, FView, [view = FView] { view->Update(); });
}

// Storing comes first, since QDialog::done hides the window and StoreSettings skips the placement
// of a hidden one. Exit and closing by the frame both arrive here.
void TResLoader::done(int result) {
  StoreSettings();
  QDialog::done(result);
}

void TResLoader::OpenClick() {
  QFileDialog dialog(this, QString::fromStdString(Text("OpenDialog1")));
  dialog.setObjectName("OpenDialog1");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({QString::fromStdString(Text("FilterModules")) + " (" + kModulePatterns + ")",
                         QString::fromStdString(Text("FilterAll")) + " (*)"});
  // RunDialog has to be set from outside; without it the button does nothing.
  if (!RunDialog || RunDialog(dialog) != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) OpenModule(files.front().toStdString());
}

// When the browser does not open the file, the tree, the picture and a running poll stay as they
// were. Otherwise the poll stops before the tree is rebuilt, so no tick shows a picture from the
// module before.
void TResLoader::OpenModule(const std::string& fileName) {
  if (!FBrowser.Open(fileName)) return;
  FPoll->stop();
  FProgress->hide();
  FStop->hide();
  BuildTree();
}

void TResLoader::BuildTree() {
  // Clearing the tree could otherwise emit currentItemChanged and run SelectionChanged on items
  // that are going away.
  const QSignalBlocker block(FTree);
  FTree->clear();
  FView->Clear();
  FView->Update();
  for (const TResourceNode& type : FBrowser.Tree()) {
    auto* item = new QTreeWidgetItem(FTree, {QString::fromStdString(type.Label)});
    AddResourceItems(item, type.Children);
  }
}

// Goes down one level per path entry: {A, B} looks for A among the top level items, then for B
// among its children. Among equal labels the first wins. An empty path gives nullptr, and a path
// that ends early gives the folder it reached.
QTreeWidgetItem* TResLoader::FindItem(const std::vector<std::string>& path) const {
  QTreeWidgetItem* found = nullptr;
  for (size_t level = 0; level < path.size(); ++level) {
    const int count = found ? found->childCount() : FTree->topLevelItemCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && !next; ++i) {
      QTreeWidgetItem* item = found ? found->child(i) : FTree->topLevelItem(i);
      if (item->text(0).toStdString() == path[level]) next = item;
    }
    if (!next) return nullptr;
    found = next;
  }
  return found;
}

// Folders and items without a bookmark are ignored, which leaves the last picture in view. For a
// leaf with data the old picture also stays until ShowLoaded replaces it.
void TResLoader::SelectionChanged() {
  QTreeWidgetItem* item = FTree->currentItem();
  if (!item || item->childCount() > 0) return;
  // BuildTree sets no data on the type items, so for a type without children the empty variant
  // reads as 0 and becomes nullptr.
  const auto* bookmark = reinterpret_cast<const TIEResourceBookmark*>(item->data(0, Qt::UserRole).value<quintptr>());
  if (!bookmark) return;
  FPollTicks = 0;
  if (!FBrowser.StartLoad(*bookmark)) {
    // No data: nothing to show.
    FPoll->stop();
    FProgress->hide();
    FStop->hide();
    FView->Clear();
    FView->Update();
    return;
  }
  FPoll->start();
}

bool TResLoader::Loading() const { return FPoll->isActive(); }

// Wait blocks the caller until the decode ends; calling PollLoad directly then shows the result
// without waiting for the next tick.
void TResLoader::FinishLoad() {
  if (!Loading()) return;
  if (TResourceDecode* load = FBrowser.Load()) load->Wait();
  PollLoad();
}

// The timer stops before ShowLoaded, so a result is shown once. A missing decode also ends the
// polling but leaves the view as it is.
void TResLoader::PollLoad() {
  TResourceDecode* load = FBrowser.Load();
  if (!load || load->Finished()) {
    FPoll->stop();
    FProgress->hide();
    FStop->hide();
    if (load) ShowLoaded();
    return;
  }
  // At 10 ms a poll the fifteenth tick comes after about 150 ms, so a quicker decode does not make
  // the bar flash up.
  if (++FPollTicks >= kProgressAfterPolls) {
    FProgress->setValue(load->Percent());
    FProgress->show();
    FStop->show();
  }
}

void TResLoader::ShowLoaded() {
  TResourceDecode* load = FBrowser.Load();
  load->Wait();
  TIEImageIO& decoded = load->IO();
  TIEBitmap* bitmap = decoded.WorkingBitmap();
  // Data no reader accepted shows what the reader left, which may be nothing.
  if (bitmap && !bitmap->IsEmpty()) {
    // The parameters go along with the pixels because SaveClick writes from the view's own IO.
    FView->IO().Params.Assign(decoded.Params);
    FView->Assign(*bitmap);
  } else {
    FView->Clear();
  }
  FView->Update();
  // This has to come last, because decoded and bitmap belong to the decode that ends here.
  FBrowser.StopLoad();
}

void TResLoader::ApplyZoom() {
  const int percent = ResourceZoomPercent(FZoom->currentIndex());
  if (percent == 0) {
    FView->SetAutoFit(true);
    FView->Update();
  } else {
    FView->SetAutoFit(false);
    FView->SetZoom(percent);
  }
}

// An empty name means that there is no file to write. A failure can arrive in two ways, as an
// exception with a reason or as the Aborting flag without one, and both are reported through
// OnMessage if it is set.
void TResLoader::SaveClick() {
  TIEImageIO& io = FView->IO();
  const std::string name = io.ExecuteSaveDialog("", "", false, 0, "", "", "");
  if (name.empty()) return;
  try {
    io.SaveToFile(name);
  } catch (const std::exception& e) {
    if (OnMessage) OnMessage(Text("MsgResourceSaveFailed") + name + " (" + ReasonText(e.what(), FLanguage) + ")");
    return;
  }
  if (io.Aborting && OnMessage) OnMessage(Text("MsgResourceSaveFailed") + name);
}

#include "moc_resloaderdialog.cpp"
