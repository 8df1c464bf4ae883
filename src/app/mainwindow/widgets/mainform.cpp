#include "app/mainwindow/widgets/mainform.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/common/imageplugins.h"
#include "app/common/inputload.h"
#include "app/batch/batchsettings.h"
#include "app/batch/window/batchdialog.h"
#include "app/batch/window/optionsdialog.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/commandtable.h"
#include "app/mainwindow/conversion.h"
#include "app/mainwindow/effectrun.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/widgets/dialogplacement.h"
#include "app/mainwindow/widgets/favoritesdialog.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "app/mainwindow/widgets/pagejumpedit.h"
#include "app/mainwindow/postscriptpages.h"
#include "app/mainwindow/reasons.h"
#include "platform/wallpaper.h"
#include "display/imageview.h"
#include "display/qttranslations.h"
#include "display/ruler.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieimageio.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMainFormVersion = 1;
constexpr TColor kViewBackground = 11250086;  // red 166, green 169, blue 171
// The niceness of the PostScript probe started in the background.
constexpr int kProbeNice = 10;
// How long after the last picture opened the probe starts in the background.
constexpr int kProbeIdleMs = 3000;

TFormValues MainWindowSettings() {
  using K = TFormPropertyKind;
  return TFormValues("main_window",
                     {{"AppLang_Caption", K::Text, ""},
                      {"mEnglish_Checked", K::Bool, "True"},
                      {"mDeutsch_Checked", K::Bool, "False"},
                      {"mRussian_Checked", K::Bool, "False"},
                      {"fit1_Checked", K::Bool, "True"},
                      {"fit2_Checked", K::Bool, "False"},
                      {"fit3_Checked", K::Bool, "False"},
                      {"lockzoom_Checked", K::Bool, "False"},
                      {"lockzoom_Enabled", K::Bool, "False"},
                      {"ShowRulers_Checked", K::Bool, "False"},
                      {"coords_Checked", K::Bool, "False"},
                      {"RotateMask_Checked", K::Bool, "False"},
                      {"Toolbar1_Checked", K::Bool, "True"},
                      {"t2_Checked", K::Bool, "True"},
                      {"Statusbar1_Checked", K::Bool, "True"},
                      {"RzStatusBar1_Visible", K::Bool, "True"},
                      {"mainpct_Background", K::Int, "11250086"},
                      {"mainpct_Center", K::Bool, "True"},
                      {"ApOpenDialog1_FilterIndex", K::Int, "1"},
                      {"ApOpenDialog1_InitialDir", K::Text, ""},
                      {"ApSaveDialog1_FilterIndex", K::Int, "1"},
                      {"ApSaveDialog1_InitialDir", K::Text, ""},
                      {"Wallpaper", K::Text, ""},
                      {"WPStyle", K::Int, "0"},
                      {"Left", K::Int, "-1"},
                      {"Top", K::Int, "-1"},
                      {"Width", K::Int, "660"},
                      {"Height", K::Int, "400"},
                      {"WindowState", K::Int, "0"},
                      {"ElPanel2_Color", K::Int, "0"},
                      {"Hex_Text", K::Text, "000000"},
                      {"r_Text", K::Text, "0"},
                      {"g_Text", K::Text, "0"},
                      {"b_Text", K::Text, "0"},
                      {"Tool", K::Text, "Rectangle1"},
                      {"mainpct_MouseInteract", K::Int, "1"}},
                     {}, kMainFormVersion);
}

// The status line of a file that cannot be read, and the reasons the
// program gives of its own.
const char* const kOpenFailureTexts = R"(
MsgNotReadable|x|File not readable: |Datei nicht lesbar: |Файл не читается: 
)";

TFormValues SaveOptionsSettings() {
  using K = TFormPropertyKind;
  return TFormValues("save_options", {{"coords_Checked", K::Bool, "True"}, {"ElCheckBox1_Checked", K::Bool, "False"}});
}

// The batch forms ask their dialogs and messages through the window's.
class TMainWindowServices : public TWindowServices {
public:
  TMainWindowServices(TMainForm& form, TMainDialogs& dialogs) : FForm(form), FDialogs(dialogs) {}
  void Message(QWidget*, const std::string& text) override { FDialogs.Message(FForm, text); }
  int Run(QDialog& dialog) override { return FDialogs.Run(dialog); }

private:
  TMainForm& FForm;
  TMainDialogs& FDialogs;
};

}  // namespace

TMainForm::TMainForm(std::string commandLineFile, std::unique_ptr<TMainDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      FCommandLineFile(std::move(commandLineFile)),
      FDialogs(std::move(dialogs)),
      FSettings(MainWindowSettings()) {
  // The image plug-ins (the built-in camera RAW type gives way to theirs):
  // their formats are there from the start, served by the decoder host, so
  // that no library of theirs enters this process. The host describes them
  // while the window is built (nothing before their place below reads the
  // formats; the decode of the command line's photo waits for them).
  const std::shared_future<void> plugins = std::async(std::launch::async, RegisterImagePlugins).share();
  FSettings.RestoreFromSettings();
  ReadOpenOptions();
  ReadColorManagement();
  StartFirstDecode(plugins);
  FServices = std::make_unique<TMainWindowServices>(*this, *FDialogs);
  FDialogPlacement = std::make_unique<TDialogPlacement>(*this);
  setObjectName("Form1");
  setWindowTitle("Morvane v.7.85");
  setMinimumSize(660, 400);
  resize(660, 400);
  setAcceptDrops(true);

  FView = new TIEImageView(this);
  FView->setObjectName("mainpct");
  FView->SetBackground(kViewBackground);
  FView->SetMouseInteract(miSelect);
  FView->ShareBitmap(FDocument.Bitmap());
  FEditor = std::make_unique<TImageEditor>(*FView);
  FEditor->OnChanged = [this] { EditChanged(); };
  FView->setEnabled(false);
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  FScrollHorizontal = new QWidget(central);
  FScrollHorizontal->setObjectName("ScrollHorizontal");
  FScrollVertical = new QWidget(central);
  FScrollVertical->setObjectName("ScrollVertical");
  FHorizRuler = new TIERuler(Qt::Horizontal, FScrollHorizontal);
  FHorizRuler->setObjectName("HorizRuler");
  FVertRuler = new TIERuler(Qt::Vertical, FScrollVertical);
  FVertRuler->setObjectName("VertRuler");
  for (auto [panel, ruler] : {std::pair<QWidget*, QWidget*>{FScrollHorizontal, FHorizRuler}, {FScrollVertical, FVertRuler}}) {
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ruler);
    panel->hide();
  }
  grid->addWidget(FScrollHorizontal, 0, 1);
  grid->addWidget(FScrollVertical, 1, 0);
  grid->addWidget(FView, 1, 1);
  setCentralWidget(central);
  connect(FView, &TIEImageView::ViewChange, this, [this] {
    UpdateRulers();
    ShowZoomPane();
  });
  connect(FView, &TIEImageView::Progress, this, [this](int percent) { FProgress->setValue(percent); });
  connect(FView, &TIEImageView::SelectionChange, this, [this] { RefreshCommandStates(); });
  FView->viewport()->setMouseTracking(true);
  FView->viewport()->installEventFilter(this);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdatePopupStates(FStates);
    const bool selected = FView->GetSelected();
    FActions["Crop2"]->setVisible(selected);
    FActions["N25"]->setVisible(selected);
    RefreshCommandStates();
    FPopup->popup(FView->mapToGlobal(at));
  });

  BuildStatusBar();
  BuildCommands();

  // Creation: stored settings, the language of a first run, the texts the
  // language procedures replace, the lists.
  RestoreSettings();
  FLanguage = FSettings.Text("AppLang_Caption");
  if (FLanguage.empty()) {
    FLanguage = FirstRunLanguage(ReadInstallLanguage(), LocaleLanguage(std::getenv));
    StoreSettings();
  }
  plugins.get();
  FDescriptions.Load(DescriptionFile());
  FDocument.DescriptionOf = [this](const std::string& path) { return FDescriptions.Lookup(path); };
  FMru.Load();
  SetupEditing();
  SetupEffects();
  SetupSlideshow();
  SetupStepOpen();
  FProbeTimer = new QTimer(this);
  FProbeTimer->setSingleShot(true);
  FProbeTimer->setInterval(kProbeIdleMs);
  connect(FProbeTimer, &QTimer::timeout, this, [this] { ProbeIdle(); });
  NameToolbars();
  DisableImageCommands(FStates);
  RefreshCommandStates();
}

void TMainForm::StartFirstDecode(const std::shared_future<void>& registered) {
  // The photo of the command line decodes while the window is built, for the
  // largest view the screen gives: a window the window manager maximises
  // gets its size only after its first show, and a smaller view is held too
  // (no second decode when the window grows to the screen). A PostScript
  // file waits for the interpreter's probe at the first show.
  std::error_code ec;
  if (FCommandLineFile.empty() || !fs::is_regular_file(FCommandLineFile, ec) ||
      IsPostScriptExtension(LowerExtension(FCommandLineFile)))
    return;
  TOpenOptions options = FOpenOptions;
  options.FitWidth = options.FitHeight = 0;  // actual pixels: the whole image
  if (FSettings.Bool("fit1_Checked") || FSettings.Bool("fit2_Checked")) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    options.FitWidth = screen->availableSize().width(), options.FitHeight = screen->availableSize().height();
  }
  FDocument.PrefetchFirst(fs::absolute(FCommandLineFile, ec).string(), options, registered);
}

TMainForm::~TMainForm() { FEffectRun.reset(); }  // its thread ends first

QAction* TMainForm::Action(const std::string& name) const {
  const auto it = FActions.find(name);
  return it == FActions.end() ? nullptr : it->second;
}

QMenu* TMainForm::Menu(const std::string& name) const {
  const auto it = FMenus.find(name);
  return it == FMenus.end() ? nullptr : it->second;
}

QLabel* TMainForm::Pane(int number) const {
  const auto it = FPanes.find(number);
  return it == FPanes.end() ? nullptr : it->second;
}

std::string TMainForm::StatusMessage() const { return FStatusMessage->text().toStdString(); }

void TMainForm::BuildStatusBar() {
  statusBar()->setObjectName("RzStatusBar1");
  FStatusMessage = new QLabel(statusBar());
  FStatusMessage->setObjectName("RzStatusPane1");
  statusBar()->addWidget(FStatusMessage, 1);
  for (int number = 3; number <= 10; ++number) {
    auto* pane = new QLabel(statusBar());
    pane->setObjectName(QString("RzStatusPane%1").arg(number));
    pane->hide();
    statusBar()->addWidget(pane);
    FPanes[number] = pane;
  }
  FProgress = new QProgressBar(statusBar());
  FProgress->setObjectName("ProgressBar1");
  FProgress->setRange(0, 100);
  FProgress->setMaximumWidth(120);
  FProgress->hide();
  statusBar()->addPermanentWidget(FProgress);
}

void TMainForm::BuildCommands() {
  menuBar()->setObjectName("mmenu");
  FMainToolbar = addToolBar("mtoolbar");
  FMainToolbar->setObjectName("mtoolbar");
  addToolBarBreak();
  FEditToolbar = addToolBar("btoolbar");
  FEditToolbar->setObjectName("btoolbar");
  FPopup = new QMenu(this);
  FPopup->setObjectName("PopupMenu2");
  auto* fitGroup = new QActionGroup(this);
  auto* languageGroup = new QActionGroup(this);
  auto* toolGroup = new QActionGroup(this);
  auto* editToolGroup = new QActionGroup(this);

  // Adds an action or a submenu to the place named parent.
  const auto place = [this](const std::string& parent, QAction* action) {
    if (parent == "mmenu") menuBar()->addAction(action);
    else if (parent == "mtoolbar") FMainToolbar->addAction(action);
    else if (parent == "btoolbar") FEditToolbar->addAction(action);
    else if (parent == "PopupMenu2") FPopup->addAction(action);
    else if (parent == "RzStatusBar1") {
      auto* button = new QToolButton(statusBar());
      button->setDefaultAction(action);
      statusBar()->addPermanentWidget(button);
    } else if (QMenu* menu = Menu(parent)) menu->addAction(action);
    else if (QAction* button = Action(parent); button && action->menu()) button->setMenu(action->menu());  // a button's drop-down
  };
  const auto icon = [](const std::string& name) {
    return QIcon(QString::fromStdString(SysDataFolder() + "icons/" + name + ".png"));
  };

  for (const TCommand& c : MainCommands()) {
    const QString caption = QString::fromStdString(c.Caption);
    if (c.Kind == TCommandKind::Submenu) {
      auto* menu = new QMenu(caption, this);
      menu->setObjectName(QString::fromStdString(c.Name));
      menu->setProperty("morvaneText_caption", caption);
      menu->menuAction()->setObjectName(QString::fromStdString(c.Name + "_action"));
      FMenus[c.Name] = menu;
      if (!c.Icon.empty()) menu->menuAction()->setIcon(icon(c.Icon));
      place(c.Parent, menu->menuAction());
      continue;
    }
    if (c.Kind == TCommandKind::Label) {
      auto* label = new QLabel(caption, FEditToolbar);
      label->setObjectName(QString::fromStdString(c.Name));
      label->setProperty("morvaneText_caption", caption);
      FEditToolbar->addWidget(label);
      continue;
    }
    QAction* action = nullptr;
    if (c.Kind == TCommandKind::NumberEdit) {
      FPageJump = new TPageJumpEdit(this);
      FPageJump->setText(caption);
      connect(FPageJump, &TPageJumpEdit::JumpRequested, this, [this](int page) {
        if (!FDocument.IsMultiPage() || page == FDocument.PageIndex() + 1) return;
        PageStep(TPageStep::Jump, page);
        RefreshCommandStates();
      });
      action = FPageJump;
    } else {
      action = new QAction(caption, this);
    }
    action->setObjectName(QString::fromStdString(c.Name));
    FActions[c.Name] = action;
    if (c.Kind == TCommandKind::Separator) {
      action->setSeparator(true);
    } else {
      action->setProperty("morvaneText_caption", caption);
      if (!c.Hint.empty()) SetComponentText(this, c.Name, TTextProperty::Hint, c.Hint);
      if (!c.Shortcut.empty()) {
        action->setShortcut(QKeySequence(QString::fromStdString(c.Shortcut)));
        if (OwnsShortcut(c)) addAction(action);  // the key works while the menu is closed
        else action->setShortcutContext(Qt::WidgetShortcut);  // shown only: its owner runs the same command
      }
      action->setCheckable(c.Flags & cfCheckable);
      action->setChecked(c.Flags & cfChecked);
      if (c.Flags & cfRadioFit) fitGroup->addAction(action);
      if (c.Flags & cfRadioLanguage) languageGroup->addAction(action);
      if (c.Flags & cfRadioTool) (c.Parent == "btoolbar" ? editToolGroup : toolGroup)->addAction(action);
      const std::string runs = c.Runs;
      if (c.Kind == TCommandKind::Item) connect(action, &QAction::triggered, this, [this, runs] { RunCommand(runs); });
    }
    if (!c.Icon.empty()) action->setIcon(icon(c.Icon));
    if (c.Flags & cfHidden) action->setVisible(false);
    if (c.Flags & cfDisabled) action->setEnabled(false);
    place(c.Parent, action);
  }
  // The toolbar's chevron hint, the Open button's recent list.
  for (QToolBar* bar : {FMainToolbar, FEditToolbar}) SetComponentText(this, bar->objectName().toStdString(), TTextProperty::ChevronHint, "More Buttons|");
  // The Open button drops down the recent list; the list keeps its own
  // title in the File menu (an action's menu would take the action's text).
  if (auto* open = qobject_cast<QToolButton*>(FMainToolbar->widgetForAction(FActions["Open"]))) {
    open->setMenu(Menu("OpenMRU"));
    open->setPopupMode(QToolButton::MenuButtonPopup);
  }
  connect(Menu("OpenMRU"), &QMenu::aboutToShow, this, [this] { FillMruMenu(Menu("OpenMRU"), FMru.Open); });
  connect(Menu("FavoritesMRU"), &QMenu::aboutToShow, this, [this] { FillMruMenu(Menu("FavoritesMRU"), FMru.Favorites); });
}

void TMainForm::NameToolbars() {
  // The buttons show their pictures only: they read as their hints.
  for (QToolBar* bar : {FMainToolbar, FEditToolbar})
    for (QAction* action : bar->actions())
      if (QWidget* button = bar->widgetForAction(action); button && !action->isSeparator())
        button->setAccessibleName(action->toolTip());
  if (FColorItem) FColorItem->setAccessibleName(QString::fromStdString(AccessibleText("Drawing color", FLanguage)));
  // The bars read as the View menu names them.
  for (auto [bar, item] : {std::pair{FMainToolbar, "Toolbar1"}, std::pair{FEditToolbar, "t2"}}) {
    const QString title = FActions[item]->text().remove('&');
    bar->setWindowTitle(title);
    bar->setAccessibleName(title);
    // Qt's accessible toolbar keeps the title it was made with: it is made again.
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(bar))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
  }
}

void TMainForm::FillMruMenu(QMenu* menu, TMruList& list) {
  menu->clear();
  for (size_t i = 0; i < list.Items().size(); ++i) {
    const std::string name = list.Items()[i];
    QAction* item = menu->addAction(QString::fromStdString(list.Caption(i)));
    connect(item, &QAction::triggered, this, [this, name, &list] {
      list.Add(name);
      std::error_code ec;
      if (fs::exists(name, ec)) OpenImageFile(name);
    });
  }
}

void TMainForm::RestoreSettings() {  // from the values read when the window began
  const auto check = [this](const char* action, const char* key) { FActions[action]->setChecked(FSettings.Bool(key)); };
  check("fit1", "fit1_Checked");
  check("fit2", "fit2_Checked");
  check("fit3", "fit3_Checked");
  check("lockzoom", "lockzoom_Checked");
  check("ShowRulers", "ShowRulers_Checked");
  check("coords", "coords_Checked");
  check("RotateMask", "RotateMask_Checked");
  check("Toolbar1", "Toolbar1_Checked");
  check("t2", "t2_Checked");
  check("Statusbar1", "Statusbar1_Checked");
  check("mEnglish", "mEnglish_Checked");
  check("mDeutsch", "mDeutsch_Checked");
  check("mRussian", "mRussian_Checked");
  FView->SetBackground(static_cast<TColor>(FSettings.Int("mainpct_Background")));
  FView->SetCenter(FSettings.Bool("mainpct_Center"));
  const int width = std::max(FSettings.Int("Width"), 660), height = std::max(FSettings.Int("Height"), 400);
  resize(width, height);
  if (FSettings.Int("Left") >= 0 && FSettings.Int("Top") >= 0) move(FSettings.Int("Left"), FSettings.Int("Top"));
  if (FSettings.Int("WindowState") == 2) setWindowState(Qt::WindowMaximized);
  UpdateBars();
}

void TMainForm::StoreSettings(bool place) {
  const auto keep = [this](const char* action, const char* key) { FSettings.SetBool(key, FActions[action]->isChecked()); };
  keep("fit1", "fit1_Checked");
  keep("fit2", "fit2_Checked");
  keep("fit3", "fit3_Checked");
  keep("lockzoom", "lockzoom_Checked");
  FSettings.SetBool("lockzoom_Enabled", FActions["fit3"]->isChecked());
  keep("ShowRulers", "ShowRulers_Checked");
  keep("coords", "coords_Checked");
  keep("RotateMask", "RotateMask_Checked");
  keep("Toolbar1", "Toolbar1_Checked");
  keep("t2", "t2_Checked");
  keep("Statusbar1", "Statusbar1_Checked");
  keep("mEnglish", "mEnglish_Checked");
  keep("mDeutsch", "mDeutsch_Checked");
  keep("mRussian", "mRussian_Checked");
  FSettings.SetBool("RzStatusBar1_Visible", FActions["Statusbar1"]->isChecked());
  FSettings.SetBool("mainpct_Center", FView->GetCenter());
  FSettings.SetText("AppLang_Caption", FLanguage);
  StoreEditSettings();
  // The place is the frame's top-left corner (what move() takes) and the
  // size the client's (what resize() takes). A window never shown has none;
  // full screen keeps the place stored when it began; a maximized window
  // that was never normal here keeps the stored one.
  if (place && !FActions["fullscreen"]->isChecked() && FFirstShowCount > 0) {
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    if (!isMaximized() || FFrameOffset) {
      const QPoint corner = isMaximized() ? normal.topLeft() - *FFrameOffset : pos();
      FSettings.SetInt("Left", corner.x());
      FSettings.SetInt("Top", corner.y());
    }
    FSettings.SetInt("Width", normal.width());
    FSettings.SetInt("Height", normal.height());
    FSettings.SetInt("WindowState", isMaximized() ? 2 : 0);
  }
  FSettings.StoreToSettings();
}

void TMainForm::ReadOpenOptions() {
  const TIniFile settings = ReadSettings();
  int32_t resolution = 0;
  TFormValues::TextToInt(settings.ReadString("options", "Edit4_Text", "0"), resolution);
  FOpenOptions.PostScriptResolution = static_cast<uint16_t>(std::clamp(resolution, 0, 65535));
  FOpenOptions.TIFFPreview = settings.ReadString("options", "TIFFPreview_Checked", "True") != "False";
  FOpenOptions.Input.Restore(settings);
  int32_t step = 10;
  FZoomStep = TFormValues::TextToInt(settings.ReadString("options", "Edit1_Text", "10"), step) ? step : 10;
  FZoomFilter = std::clamp(settings.ReadInteger("options", "RadioGroup4_ItemIndex", 0), 0, 6);
}

void TMainForm::ReadColorManagement() {
  IEColorManagementOn = ReadSettings().ReadString("options", "CMS_Checked", "False") == "True";
  FOpenOptions.ColorManagement = IEColorManagementOn;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (EditEventFilter(watched, event)) return true;
  if (watched == FView->viewport() && event->type() == QEvent::MouseMove)
    ShowCoordinates(static_cast<QMouseEvent*>(event)->position().toPoint());
  // What waits until a picture is on the screen: the decodes of its neighbours,
  // which start once the paint that shows it has been sent to the display
  // (posted from the view's paint, they come after the window's painting and
  // its transfer, not beside them), and after the first picture the PostScript
  // probe (not needed for the first picture unless it is PostScript, whose open
  // then waits for it), which starts once no picture has been opened for a
  // while: a person stepping through photos does not share the processor with
  // the interpreter.
  if (watched == FView->viewport() && event->type() == QEvent::Paint) {
    if (FPrefetchDue) {
      FPrefetchDue = false;
      QTimer::singleShot(0, this, [this] { PrefetchAfterOpen(); });
    }
    if (!FProbeStarted && FFirstShowCount > 0 && !FProbeTimer->isActive()) FProbeTimer->start();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ShowCoordinates(const QPoint& at) {
  QLabel* pane = FPanes[9];
  const TIEBitmap* bitmap = FView->GetIEBitmap();
  int x = FView->XScr2Bmp(at.x()), y = FView->YScr2Bmp(at.y());
  int64_t width = bitmap ? bitmap->GetWidth() : 0, height = bitmap ? bitmap->GetHeight() : 0;
  if (FDocument.IsReduced() && width > 0 && height > 0) {  // in pixels of the whole image
    const int64_t fullWidth = FDocument.IO().Params.ORIGINALWIDTH, fullHeight = FDocument.IO().Params.ORIGINALHEIGHT;
    x = static_cast<int>(x * fullWidth / width), y = static_cast<int>(y * fullHeight / height);
    width = fullWidth, height = fullHeight;
  }
  if (FActions["coords"]->isChecked() && width > 0 && x >= 0 && y >= 0 && x <= width && y <= height) {
    pane->setText(QString("(%1,%2)").arg(x).arg(y));
    pane->show();
  } else {
    pane->clear();
    pane->hide();
  }
}

// ---- first show, close, resize, drop

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FFirstShowCount == 0) {
    ++FFirstShowCount;
    FirstShow();
  }
}

void TMainForm::FirstShow() {
  FView->setFocus();  // the keys of single letters reach the window, not the colour edits
  FMessages.SetDefaults();
  if (FLanguage == LangRussian || FLanguage == LangGerman) {
    const std::string language = FLanguage;
    SetLanguage(language);
  }
  // The probe starts the interpreter, which takes a while: it starts once the
  // view has painted the first image (eventFilter), unless a PostScript file
  // is opened first, which waits for it.
  std::error_code ec;
  if (!FCommandLineFile.empty() && fs::is_regular_file(FCommandLineFile, ec)) {
    OpenAndRemember(fs::absolute(FCommandLineFile).string());
  } else {
    // The start picture's folder is the program's, not the user's to browse.
    FDocument.SetUnbrowsedFolder(SysDataFolder());
    const std::string splash = SysDataFolder() + "mvn7x.png";
    if (ReadSettings().ReadString("options", "Splash_Checked", "True") != "False" && fs::exists(splash, ec))
      OpenImageFile(splash);
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Leaving full screen here moves the window back only after this: the
  // place stored when full screen began stays.
  FEffectRun.reset();  // stopped: the image stays as it was
  CancelStepOpen();    // nor does a file being opened hold the window
  const bool fullScreen = FActions["fullscreen"]->isChecked();
  if (fullScreen) SetFullScreen(false);
  try {
    FMru.Save();
  } catch (...) {
  }
  try {
    StoreSettings(!fullScreen);
  } catch (...) {
  }
  FDescriptions.Save(DescriptionFile());  // a failure keeps the file as it was
  QMainWindow::closeEvent(event);
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (windowState() == Qt::WindowNoState && isVisible()) FFrameOffset = geometry().topLeft() - pos();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!FDocument.HasImage() || !FView->isEnabled()) return;
  // A photo decoded or a drawing drawn for a smaller view is read again for
  // this one (in full when nothing smaller holds it), once the view outgrows it.
  const QSize area = FView->viewport()->size();
  if (FDocument.IsReduced() && !FDocument.HoldsView(area.width(), area.height())) {
    TOpenOptions options = FOpenOptions;
    options.FitWidth = area.width(), options.FitHeight = area.height();
    if (FDocument.DecodeForView(options)) {
      FOpenOptions = options;
      ShowDocumentImage(true);
      // The neighbours decoded for the smaller view may not hold this one.
      if (!FPrefetchDue) PrefetchAfterOpen();
      return;
    }
  }
  // A view larger than the one the picture was opened for (the window manager
  // maximised it after the first show, the photo was decoded for the screen
  // beforehand): the neighbours are decoded for this one.
  if (FOpenOptions.FitWidth > 0 && FOpenOptions.FitHeight > 0 &&
      (area.width() > FOpenOptions.FitWidth || area.height() > FOpenOptions.FitHeight)) {
    FOpenOptions.FitWidth = std::max(FOpenOptions.FitWidth, area.width());
    FOpenOptions.FitHeight = std::max(FOpenOptions.FitHeight, area.height());
    if (!FPrefetchDue) PrefetchAfterOpen();
  }
  ApplyFit();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile() || FEffectRun) return;
  event->acceptProposedAction();
  OpenAndRemember(urls.first().toLocalFile().toStdString());
}

// ---- opening and showing

void TMainForm::ShowFailure(const std::string& reason, const std::string& fileName) {
  // The program's own reasons in the language; a reader's stays as it gives it.
  const std::string name = fileName.empty() ? std::string() : fs::path(fileName).filename().string() + ": ";
  FStatusMessage->setText(
      QString::fromStdString(TableText(kOpenFailureTexts, "MsgNotReadable") + name + ReasonText(reason, FLanguage)));
}

void TMainForm::ShowLoadNote(const std::string& note, const std::string& fileName) {
  FStatusMessage->setText(
      QString::fromStdString(fs::path(fileName).filename().string() + ": " + ReasonText(note, FLanguage)));
}

void TMainForm::StartProbe(bool behind) {
  if (FProbeStarted) return;
  FProbeStarted = true;
  FProbeTimer->stop();
  FProbe = std::async(std::launch::async, [probe = SysDataFolder() + "postscript.pdf", behind] {
    // Started in the background, the interpreter (which takes this thread's
    // priority) yields the processor to the window's own work, the decodes
    // of the next pictures and the steps to them.
    if (behind) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kProbeNice);
    return ProbePostScriptSupport(probe);
  });
}

bool TMainForm::ProbeDue() const { return FProbeTimer->isActive(); }

void TMainForm::TakeProbeResult() {
  StartProbe();
  if (!FProbe.valid()) return;
  FOpenOptions.PostScriptAvailable = FProbe.get();
  FActions["How2Convert"]->setVisible(!FOpenOptions.PostScriptAvailable);
}

bool TMainForm::PostScriptAvailable() {
  TakeProbeResult();
  return FOpenOptions.PostScriptAvailable;
}

void TMainForm::PrepareOpen(const std::string& name) {
  if (IsPostScriptExtension(LowerExtension(name))) TakeProbeResult();
  if (FActions["fit1"]->isChecked() || FActions["fit2"]->isChecked()) {
    const QSize area = FitArea();
    FOpenOptions.FitWidth = area.width(), FOpenOptions.FitHeight = area.height();
  } else {
    FOpenOptions.FitWidth = FOpenOptions.FitHeight = 0;
  }
}

bool TMainForm::OpenImageFile(const std::string& name) {
  StopOpenTimer();
  FProgress->show();
  PrepareOpen(name);
  const bool opened = FDocument.OpenImageFile(name, FOpenOptions);
  ShowOpenOutcome(name, opened);
  return opened;
}

void TMainForm::ShowOpenOutcome(const std::string& name, bool opened) {
  if (FProbeTimer->isActive()) FProbeTimer->start();  // later, after this picture
  if (opened) {
    FStatusMessage->clear();
    // A picture that came only in part (a file cut short) says so.
    if (!FDocument.LoadNote().empty()) ShowLoadNote(FDocument.LoadNote(), name);
    ShowDocumentImage(true);
    ShowBrowseStates();
    FStates["Undo1"] = false;
    FEditor->Forget();
    if (!FSlideshow.Active()) EnableImageCommands(FStates);
    ShowPanes();
    // Once the image is on the screen, the folder's neighbours decode in the
    // background (a window not shown starts them at once).
    if (isVisible()) FPrefetchDue = true;
    else QTimer::singleShot(0, this, [this] { PrefetchAfterOpen(); });
  } else {
    ShowFailure(FDocument.LastError(), name);
    // The folder position stands on the file that failed: the folder steps
    // go on past it, and the panes of the position and the name tell it.
    ShowBrowseStates();
    ShowPanes();  // of the file that failed, with no picture's size
    // Without Ghostscript a PostScript file brings the help on getting it
    // (a running slideshow goes on past it).
    if (IsPostScriptExtension(LowerExtension(name)) && !FOpenOptions.PostScriptAvailable && !FSlideshow.Active())
      RunCommand("How2Convert");
  }
  EnableView(FDocument.HasImage());
  FProgress->hide();
  FProgress->setValue(0);
  RefreshCommandStates();
}

void TMainForm::ShowBrowseStates() {
  const TBrowseStates browse = FDocument.BrowseStates();
  for (const auto& [command, state] : {std::pair<const char*, bool>{"Next1", browse.Next}, {"Next", browse.Next},
                                       {"Previous1", browse.Previous}, {"Prev", browse.Previous},
                                       {"First1", browse.First}, {"Last1", browse.Last}})
    FStates[command] = state;
}

QSize TMainForm::FitArea() const {
  QSize area = FView->viewport()->size();
  // A maximised or full-screen window gets its size from the window manager
  // only after its first show: until then the view will be as large as the
  // screen's area less what the window holds beside it (the first picture is
  // decoded for that, not decoded again once the window has its size). The
  // frame the window manager adds is left out once it is known, so that the
  // neighbours decoded for the view and the steps ask for the same size.
  if ((isMaximized() || isFullScreen()) && screen()) {
    const QSize screenArea = isFullScreen() ? screen()->size() : screen()->availableSize();
    area = area.expandedTo(screenArea - (frameGeometry().size() - area));
  }
  return area;
}

void TMainForm::OpenAndRemember(const std::string& name) {
  if (OpenImageFile(name)) FMru.Open.Add(name);
}

void TMainForm::ShowDocumentImage(bool fit) {
  FView->DeSelect();  // a selection belongs to the image it was made on
  FView->Assign(FDocument.Bitmap());
  FView->SetCheckerboard(FDocument.Bitmap().HasAlphaChannel());
  const TPageStates pages = FDocument.PageStates();
  FStates["pNext"] = pages.Next;
  FStates["pPrev"] = pages.Previous;
  FStates["pFirst"] = pages.First;
  FStates["pLast"] = pages.Last;
  FActions["PrevPage"]->setVisible(FDocument.IsMultiPage());
  FActions["NextPage"]->setVisible(FDocument.IsMultiPage());
  FStates["SpTBXSpinEditItem1"] = FDocument.IsMultiPage();
  FPageJump->SetPages(FDocument.IsMultiPage() ? FDocument.PageCount() : 1, FDocument.PageIndex() + 1);
  if (fit) ApplyFit();
  else FView->Update();
}

void TMainForm::ApplyFit() {
  if (FActions["fit1"]->isChecked()) {
    FView->SetAutoShrink(true);
    FView->Update();
    FView->SetAutoShrink(false);
  } else if (FActions["fit2"]->isChecked()) {
    FView->SetAutoFit(true);
    FView->Update();
    FView->SetAutoFit(false);
  } else {
    FView->Update();
  }
}

double TMainForm::ImageZoom() const {
  const double zoom = FView->GetZoom();
  if (!FDocument.IsReduced()) return zoom;
  const TIEImageIO& io = const_cast<TImageDocument&>(FDocument).IO();
  const int original = io.Params.ORIGINALWIDTH, shown = const_cast<TImageDocument&>(FDocument).Bitmap().GetWidth();
  return original > 0 ? zoom * shown / original : zoom;
}

void TMainForm::ShowPanes() {
  ShowPanes(FDocument.Opening().empty() ? FDocument.Panes(ImageZoom()) : FDocument.OpeningPanes());
}

void TMainForm::ShowPanes(const TStatusPanes& panes) {
  const std::pair<int, const std::string*> texts[] = {{3, &panes.Position}, {4, &panes.Name},     {5, &panes.Size},
                                                      {6, &panes.FileSize}, {7, &panes.Zoom},     {8, &panes.LoadedIn},
                                                      {10, &panes.Description}};
  for (const auto& [number, text] : texts) {
    FPanes[number]->setText(QString::fromStdString(*text));
    FPanes[number]->setVisible(!text->empty());
  }
}

void TMainForm::HidePanes() {
  for (auto& [number, pane] : FPanes) pane->clear(), pane->hide();
}

// ---- command states

void TMainForm::RefreshCommandStates() {
  if (FProbe.valid() && FProbe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) TakeProbeResult();
  TStateInputs in;
  in.SlideshowActive = FSlideshow.Active();
  std::error_code ec;
  in.HasFileName = !FDocument.FileName().empty();
  in.FileExists = in.HasFileName && fs::is_regular_file(FDocument.FileName(), ec);
  in.HasSelection = FView->GetSelected();
  in.ClipboardHasImage = ClipboardHasImage();
  in.FolderImageCount = static_cast<int>(FDocument.FolderImages().size());
  in.HasCurrentImagePath = !FDocument.CurrentImagePath().empty();
  in.HasEXIF = FDocument.HasImage() && FDocument.IO().Params.EXIF_HASEXIF;
  in.HasStoredWallpaper = !FSettings.Text("Wallpaper").empty();
  UpdateCommandStates(in, FStates);
  UpdatePopupStates(FStates);
  FStates["fullscreen2"] = true;
  FActions["fullscreen2"]->setChecked(FActions["fullscreen"]->isChecked());
  for (auto& [name, action] : FActions) {
    const TCommand* command = FindCommand(name);
    if (!command || (command->Kind != TCommandKind::Item && command->Kind != TCommandKind::NumberEdit)) continue;
    const auto state = FStates.find(name);
    const bool enabled = state == FStates.end() ? !(command->Flags & cfDisabled) : state->second;
    action->setEnabled(enabled && IsBuiltCommand(command->Runs) && !FEffectRun);
  }
  FActions["lockzoom"]->setEnabled(FActions["fit3"]->isChecked());
  for (auto& [name, menu] : FMenus) {
    bool any = false;
    for (QAction* item : menu->actions()) any = any || (item->isEnabled() && !item->isSeparator());
    if (name == "OpenMRU" || name == "FavoritesMRU") any = true;
    menu->menuAction()->setEnabled(any || name == "TBXSubmenuItem7");
  }
}

// ---- commands

void TMainForm::RunCommand(const std::string& name) {
  if (!IsBuiltCommand(name) || FEffectRun) return;
  if (RunEffectCommand(name) || RunEditCommand(name) || RunComposeCommand(name) || RunFileCommand(name) ||
      RunSlideshowCommand(name) || RunDesktopCommand(name)) {
    RefreshCommandStates();
    return;
  }
  if (name == "TBXItem8") OpenCommand();
  else if (name == "TBXItem9") ConvertCommand();
  else if (name == "TBXItem10") CloseImage();
  else if (name == "TBXItem13") close();
  else if (name == "Next1") FolderStep(TFolderStep::Next);
  else if (name == "Previous1") FolderStep(TFolderStep::Previous);
  else if (name == "First1") FolderStep(TFolderStep::First);
  else if (name == "Last1") FolderStep(TFolderStep::Last);
  else if (name == "pNext") PageStep(TPageStep::Next);
  else if (name == "pPrev") PageStep(TPageStep::Previous);
  else if (name == "pFirst") PageStep(TPageStep::First);
  else if (name == "pLast") PageStep(TPageStep::Last);
  else if (name == "reload2") { if (!FDocument.FileName().empty()) OpenImageFile(FDocument.FileName()); }
  else if (name == "Zoomin1") Zoom(true);
  else if (name == "Zoomout1") Zoom(false);
  else if (name == "ActualPixels1") ActualSize();
  else if (name == "fit1") SetFitMode(1);
  else if (name == "fit2") SetFitMode(2);
  else if (name == "fit3") SetFitMode(3);
  else if (name == "ShowRulers") {
    FScrollHorizontal->setVisible(FActions["ShowRulers"]->isChecked());
    FScrollVertical->setVisible(FActions["ShowRulers"]->isChecked());
    FView->SetCenter(!FActions["ShowRulers"]->isChecked());
    UpdateRulers();
  } else if (name == "Toolbar1" || name == "t2" || name == "Statusbar1") UpdateBars();
  else if (name == "fullscreen") SetFullScreen(!isFullScreen());
  else if (name == "mEnglish") SetLanguage(LangEnglish);
  else if (name == "mDeutsch") SetLanguage(LangGerman);
  else if (name == "mRussian") SetLanguage(LangRussian);
  else if (name == "TBXItem25") OrganizeFavorites();
  else if (name == "TBXItem7") BatchCommand();
  else if (name == "TBXItem14") OptionsCommand();
  else if (name == "Addtofavorites1") { if (!FDocument.FileName().empty()) FMru.Favorites.Add(FDocument.FileName()); }
  else if (name == "TBXItem15") {
    const std::string help = SysDataFolder() + "help/index.html";
    std::error_code ec;
    if (fs::exists(help, ec)) FDialogs->OpenDocument(*this, help);
    else Message("Error: help file not found!");
  }
  RefreshCommandStates();
}

void TMainForm::Message(const std::string& text) { FDialogs->Message(*this, text); }

std::string TMainForm::RecentFolder() const {
  if (FMru.Open.Items().empty()) return {};
  const std::string recent = fs::path(FMru.Open.Items().front()).parent_path().string();
  std::error_code ec;
  return fs::is_directory(recent, ec) ? recent : std::string();
}

void TMainForm::OpenCommand() {
  std::string folder = FSettings.Text("ApOpenDialog1_InitialDir");
  if (const std::string recent = RecentFolder(); !recent.empty()) folder = recent;
  int filter = FSettings.Int("ApOpenDialog1_FilterIndex");
  const std::string name = FDialogs->OpenImage(*this, folder, filter);
  if (name.empty()) return;
  FSettings.SetInt("ApOpenDialog1_FilterIndex", filter);
  FSettings.SetText("ApOpenDialog1_InitialDir", fs::path(name).parent_path().string());
  StoreSettings();
  OpenAndRemember(name);
}

void TMainForm::ConvertCommand() {
  if (!FDocument.HasImage()) return;
  const TFormValues saveOptionsDefaults = SaveOptionsSettings();
  TFormValues saveOptions = saveOptionsDefaults;
  saveOptions.RestoreFromSettings();
  // The Options choose between the last save's folder and the newest recent file's.
  std::string folder = FSettings.Text("ApSaveDialog1_InitialDir");
  const std::string recent = RecentFolder();
  if (ReadSettings().ReadString("options", "RadioButton14_Checked", "False") == "True" && !recent.empty())
    folder = recent;
  const std::string proposed = FDocument.FileName().empty() ? "" : fs::path(FDocument.FileName()).filename().string();
  auto choice = FDialogs->SaveImage(*this, proposed, folder, FSettings.Int("ApSaveDialog1_FilterIndex"));
  if (!choice || choice->Name.empty()) return;
  saveOptions.SetBool("coords_Checked", choice->KeepDate);
  saveOptions.SetBool("ElCheckBox1_Checked", choice->MultiPage);
  saveOptions.StoreToSettings();
  FSettings.SetInt("ApSaveDialog1_FilterIndex", choice->Position);
  TConvertRequest request;
  request.SavePosition = choice->Position;
  request.Target = ConvertTargetName(choice->Name, choice->Position);
  request.KeepDate = choice->KeepDate;
  request.MultiPage = choice->MultiPage;
  FSettings.SetText("ApSaveDialog1_InitialDir", fs::path(request.Target).parent_path().string());
  StoreSettings();
  std::error_code ec;
  if (fs::exists(request.Target, ec) &&
      !FDialogs->Confirm(*this, FMessages.Get("MsgReplaceFile") + request.Target + "?"))
    return;
  const bool wasReduced = FDocument.IsReduced();
  std::string error;
  if (!ConvertImage(FDocument, request, ConversionSettings(), FOpenOptions, error))
    Message(ReasonText(error, FLanguage));
  if (ConvertChangesImage(request.SavePosition)) {
    FView->Update();  // the shared image was dithered in place; the selection stays
  } else if (wasReduced && !FDocument.IsReduced()) {
    const double zoom = ImageZoom();
    ShowDocumentImage(false);
    FView->SetZoom(zoom);
  }
}

void TMainForm::CloseImage() {
  CancelStepOpen();
  FEditor->Forget();
  FDocument.Close();
  FView->DeSelect();
  FView->Clear();
  EnableView(false);
  FActions["PrevPage"]->setVisible(false);
  FActions["NextPage"]->setVisible(false);
  HidePanes();
  for (const char* name : {"pFirst", "pLast", "pPrev", "pNext", "SpTBXSpinEditItem1", "Undo1", "First1", "Last1", "Next1",
                           "Next", "Prev", "Previous1"})
    FStates[name] = false;
  DisableImageCommands(FStates);
}

void TMainForm::EnableView(bool enabled) {
  if (!enabled) centralWidget()->setFocus();  // before the view lets the focus go to the next control
  FView->setEnabled(enabled);
  if (enabled) FView->setFocus();
}

void TMainForm::OrganizeFavorites() {
  TFavoritesDialog dialog(this, FMru.Favorites.Items());
  connect(&dialog, &TFavoritesDialog::OpenRequested, this,
          [this](const QString& fileName) { OpenImageFile(fileName.toStdString()); });
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  const std::vector<std::string> items = dialog.Items();
  FMru.Favorites.Clear();
  for (auto it = items.rbegin(); it != items.rend(); ++it) FMru.Favorites.Add(*it);
}

void TMainForm::BatchCommand() {
  if (!FBatchDialog) {
    FBatchDialog = new TBatchDialog(this, FMessages, *FServices);
    FBatchDialog->OnHelp = [this] { RunCommand("TBXItem15"); };
  }
  FBatchDialog->Prepare();
  FDialogs->Run(*FBatchDialog);
}

void TMainForm::OptionsCommand() {
  if (!FOptionsDialog) {
    FOptionsDialog = new TOptionsDialog(this, *FServices);
    FOptionsDialog->OnPostScriptHelp = [this] { RunCommand("How2Convert"); };
  }
  FOptionsDialog->ShowPostScriptHelp(!PostScriptAvailable());
  FOptionsDialog->Restore();
  if (FDialogs->Run(*FOptionsDialog) == QDialog::Accepted) ApplyOptions(FOptionsDialog->Values());
}

void TMainForm::ApplyOptions(const TFormValues& options) {
  const auto colour = [&options](const char* key) {
    const auto c = static_cast<TColor>(options.Int(key));
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  };
  const auto paint = [](QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
  };
  paint(menuBar(), colour("wbottom_SelectedColor"));
  paint(FMainToolbar, colour("wtop_SelectedColor"));
  paint(FEditToolbar, colour("wtop_SelectedColor"));
  const Qt::ScrollBarPolicy bars = options.Bool("scrollbars_Checked") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  FView->setHorizontalScrollBarPolicy(bars);
  FView->setVerticalScrollBarPolicy(bars);
  const QColor face = palette().color(QPalette::Button);
  const TColor background = options.Bool("CheckBox7_Checked")
                                ? static_cast<TColor>(options.Int("ElColorCombo1_SelectedColor"))
                                : static_cast<TColor>(face.red() | face.green() << 8 | face.blue() << 16);
  FView->SetBackground(background);
  FSettings.SetInt("mainpct_Background", static_cast<int32_t>(background));
  FView->Update();
  ReadOpenOptions();
  ReadToolOptions();
  ReadColorManagement();
}


void TMainForm::PageStep(TPageStep step, int jumpTo) {
  FProgress->show();
  if (FDocument.StepPage(step, FOpenOptions, jumpTo)) {
    FEditor->Forget();
    FStates["Undo1"] = false;
    ShowDocumentImage(true);
    FPanes[4]->setText(QString::fromStdString(FDocument.NamePane()));
    FPanes[4]->show();
    FPanes[5]->setText(QString::fromStdString(FDocument.Panes(ImageZoom()).Size));
  } else {
    ShowFailure(FDocument.LastError());
    FPageJump->SetPages(FDocument.PageCount(), FDocument.PageIndex() + 1);
  }
  FProgress->hide();
}

void TMainForm::Zoom(bool in) {
  double zoom = ImageZoom();
  if (FDocument.IsReduced() && FDocument.EnsureFullImage()) ShowDocumentImage(false);
  FView->SetZoomFilter(static_cast<TResampleFilter>(FZoomFilter));
  FView->SetZoom(in ? TIEViewGeometry::ZoomIn(zoom, FZoomStep) : TIEViewGeometry::ZoomOut(zoom, FZoomStep));
  ShowZoomPane();
}

void TMainForm::ActualSize() {
  if (FDocument.IsReduced() && FDocument.EnsureFullImage()) ShowDocumentImage(false);
  FView->SetZoom(100);
  ShowZoomPane();
}

void TMainForm::ShowZoomPane() {
  // None while the window stands on another file than the picture's (being
  // read, or refused): the panes speak of that file.
  if (!FView->isEnabled() || !FDocument.HasImage() || FDocument.FolderPosition() != FDocument.FileName()) return;
  FPanes[7]->setText(QString::fromStdString(ZoomPaneText(ImageZoom())));
  FPanes[7]->show();
}

void TMainForm::SetFitMode(int mode) {
  FActions["fit1"]->setChecked(mode == 1);
  FActions["fit2"]->setChecked(mode == 2);
  FActions["fit3"]->setChecked(mode == 3);
  if (mode == 3) {
    if (FDocument.IsReduced() && FDocument.EnsureFullImage()) ShowDocumentImage(false);
    FView->SetZoom(100);
  } else {
    ApplyFit();
  }
  FActions["lockzoom"]->setEnabled(mode == 3);
}

void TMainForm::UpdateBars() {
  const bool full = FActions["fullscreen"]->isChecked();
  FMainToolbar->setVisible(!full && FActions["Toolbar1"]->isChecked());
  FEditToolbar->setVisible(!full && FActions["t2"]->isChecked());
  statusBar()->setVisible(!full && FActions["Statusbar1"]->isChecked());
  menuBar()->setVisible(!full);
}

void TMainForm::SetFullScreen(bool on) {
  FActions["fullscreen"]->setChecked(on);
  if (on) {
    StoreSettings();
    FNormalGeometry = geometry();
    UpdateBars();
    showFullScreen();
  } else {
    UpdateBars();
    showNormal();
    if (FNormalGeometry.isValid()) setGeometry(FNormalGeometry);
  }
}

void TMainForm::UpdateRulers() {
  if (!FScrollHorizontal->isVisible()) return;
  FHorizRuler->FollowView(FView->GetViewX(), FView->GetZoom());
  FVertRuler->FollowView(FView->GetViewY(), FView->GetZoom());
}

void TMainForm::SetLanguage(const std::string& language) {
  FLanguage = language;
  IEInstallQtTranslations(QString::fromStdString(QtLocaleOf(language)));
  FMessages.SetLanguage(language);
  ApplyTextRows(this, MainWindowTexts(), MainWindowTextCopies(), language,
                [this](const std::string& component, TTextProperty, const std::string& text) {
                  if (component == "ApOpenDialog1") FOpenTitle = text;
                  else if (component == "ApSaveDialog1") FSaveTitle = text;
                  else if (component == "TForm1.FFrameText") FDocument.FrameText = text;
                  else if (component == "TForm1.FLoadedInText") FDocument.LoadedInText = text;
                  else if (component == "TForm1.FSecondsText") FDocument.SecondsText = text;
                  else FMessages.Set(component, text);
                });
  NameToolbars();
  // Qt names the scroll arrows of a tab bar once, when the bar is made.
  for (QTabBar* bar : findChildren<QTabBar*>())
    for (QToolButton* arrow : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (arrow->objectName() == "ScrollLeftButton") arrow->setAccessibleName(QTabBar::tr("Scroll Left"));
      if (arrow->objectName() == "ScrollRightButton") arrow->setAccessibleName(QTabBar::tr("Scroll Right"));
    }
  if (FBatchDialog) FBatchDialog->SetLanguage(language);
  if (FOptionsDialog) FOptionsDialog->SetLanguage(language);
  FActions["mEnglish"]->setChecked(language == LangEnglish);
  FActions["mDeutsch"]->setChecked(language == LangGerman);
  FActions["mRussian"]->setChecked(language == LangRussian);
  if (!FDocument.FileName().empty() || !FDocument.Opening().empty()) ShowPanes();
  if (FFirstShowCount > 0) StoreSettings();
}

#include "moc_mainform.cpp"
