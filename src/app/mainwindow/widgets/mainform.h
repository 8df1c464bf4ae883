#pragma once
// The main window ("Form1"): menus, toolbars, status bar and popup built
// from the command table, the image view "mainpct", and the commands of
// opening, browsing, viewing, converting, the recent lists and the
// languages. The logic lives in TImageDocument, the command states, the
// recent lists and the language tables; this class shows and forwards.
#include <QMainWindow>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/mainwindow/commandstates.h"
#include "app/mainwindow/descriptions.h"
#include "app/mainwindow/editing.h"
#include "app/mainwindow/effects.h"
#include "app/mainwindow/imageedits.h"
#include "display/clipboard.h"
#include "app/mainwindow/imagedocument.h"
#include "app/mainwindow/languages.h"
#include "app/mainwindow/mrulists.h"
#include "app/mainwindow/slideshow.h"
#include "app/mainwindow/widgets/screencapture.h"
#include "platform/formstorage.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;
class TIEImageView;
class TIERuler;
class TMainForm;
class TPageJumpEdit;
class TBatchDialog;
class TDialogPlacement;
class TOptionsDialog;
class TWallpaperBackend;
class TWindowServices;

// The dialogs the commands ask; tests give scripted answers.
class TMainDialogs {
public:
  virtual ~TMainDialogs() = default;
  // The file chosen in the open dialog, "" on Cancel; filterIndex (1-based)
  // and folder are the dialog's and come back as the user left them.
  virtual std::string OpenImage(TMainForm& form, std::string& folder, int& filterIndex) = 0;
  struct TSaveChoice {
    std::string Name;
    int Position = 1;  // 1 to 44
    bool KeepDate = true;
    bool MultiPage = false;
  };
  // The save dialog with its options panel; nothing on Cancel.
  virtual std::optional<TSaveChoice> SaveImage(TMainForm& form, const std::string& proposedName,
                                               const std::string& folder, int position) = 0;
  virtual bool Confirm(TMainForm& form, const std::string& text) = 0;
  virtual void Message(TMainForm& form, const std::string& text) = 0;
  // Opens a document (the help pages) in the desktop's program for it.
  virtual void OpenDocument(TMainForm& form, const std::string& path);
  // Opens a web address in the desktop's browser.
  virtual void OpenUrl(TMainForm& form, const std::string& url);
  // Runs a dialog made by a command (modally); its result.
  virtual int Run(QDialog& dialog) = 0;
  // The one-line input box: the text entered, nothing on Cancel (which a
  // service without one answers).
  virtual std::optional<std::string> Input(TMainForm& form, const std::string& caption, const std::string& prompt,
                                           const std::string& text) {
    return std::nullopt;
  }
};
std::unique_ptr<TMainDialogs> MakeQtDialogs();

class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  // commandLineFile: the program's first parameter ("" when none).
  explicit TMainForm(std::string commandLineFile = {}, std::unique_ptr<TMainDialogs> dialogs = MakeQtDialogs(),
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  TImageDocument& Document() { return FDocument; }
  // The editing step every command that changes the image goes through.
  TImageEditor& Editor() { return *FEditor; }
  TIEImageView& View() { return *FView; }
  QAction* Action(const std::string& name) const;
  TPageJumpEdit& PageJump() { return *FPageJump; }
  QMenu* Menu(const std::string& name) const;
  QLabel* Pane(int number) const;
  TMruLists& MruLists() { return FMru; }
  const TMessageStrings& Messages() const { return FMessages; }
  const std::string& Language() const { return FLanguage; }
  const TCommandStates& States() const { return FStates; }
  // The status line of the last failure ("" after a good open).
  std::string StatusMessage() const;
  // The probe of the first show (waits for it).
  bool PostScriptAvailable();
  const std::string& OpenDialogTitle() const { return FOpenTitle; }
  const std::string& SaveDialogTitle() const { return FSaveTitle; }

  // Opens a file into the view and waits for it (the road of every open
  // command but the folder steps, which read their files in the background
  // and drop them at the next step: mainform_open.cpp).
  bool OpenImageFile(const std::string& name);
  // Runs a command by the name of the menu item it belongs to.
  void RunCommand(const std::string& name);
  // Re-texts the window in language and stores the choice.
  void SetLanguage(const std::string& language);
  // The view's zoom as the image's (a reduced decode counted in).
  double ImageZoom() const;
  // Recomputes every command state and puts it on the actions.
  void RefreshCommandStates();
  // Where the capture commands take their pictures (the screen by default).
  void SetScreenCapture(std::unique_ptr<TScreenCapture> capture);
  // The folder of the mask frames ("": beside the program).
  void SetMaskFolder(const std::string& folder);
  // An effect command's operation runs (every command waits for it).
  bool EffectRunning() const;
  // Its Stop: the image and the undo point stay as they were.
  void StopEffect();
  // Batch mode and the Options, made at their first use and kept (nullptr
  // before).
  TBatchDialog* BatchDialog() const { return FBatchDialog; }
  TOptionsDialog* OptionsDialog() const { return FOptionsDialog; }
  // How the wallpaper commands reach the desktop (by default the one of
  // this session, chosen at first use; nullptr: none).
  void SetWallpaperBackend(std::unique_ptr<TWallpaperBackend> backend);
  // The slideshow (mainform_slideshow.cpp): its state, and one tick of its
  // timer (tests call it rather than wait).
  const TSlideshow& Slideshow() const { return FSlideshow; }
  void SlideshowTick();
  // The PostScript probe: started (at once when a PostScript file or the
  // Options need its answer), or due once the window has been idle for a
  // while; ProbeIdle does what that wait ends with (tests call it rather
  // than wait).
  bool ProbeStarted() const { return FProbeStarted; }
  bool ProbeDue() const;
  void ProbeIdle() { StartProbe(true); }
  // Where "Random" draws its effects (tests give their own).
  void SetSlideshowRandom(TSlideshowRandom random) { FSlideshow = TSlideshow(std::move(random)); }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // ---- slideshow (mainform_slideshow.cpp)
  bool RunSlideshowCommand(const std::string& name);
  void SetupSlideshow();
  void StartSlideshow();
  void StopSlideshow();
  void ShowSlideshowStep(const TSlideshowStep& step, int run);
  // After an open: the decodes of the files the next steps go to.
  void PrefetchAfterOpen();

  // ---- effects (mainform_effects.cpp)
  void SetupEffects();
  // Runs an effect command; false when name is not one.
  bool RunEffectCommand(const std::string& name);
  // Runs operation on a copy of the image on a worker, with the status
  // bar's progress and Stop; plan's flags say what follows a success.
  void StartEffectRun(TEffectPlan plan, std::function<void(TIEImageProc&)> operation);
  // The operation of a direct or prompted effect ended: its result in place.
  void EffectFinished();

  // ---- editing (mainform_edit.cpp)
  // Runs a command of the editing Parts; false when name is not one.
  bool RunEditCommand(const std::string& name);
  // Before a change or a selection: a photo decoded reduced for the view is
  // decoded whole (the view keeps its scale). False when there is no image.
  bool PrepareEdit();
  // After every step and undo: repaint, the size and zoom panes, Undo.
  void EditChanged();
  void ShowSizePanes();
  // The drawing colour's edits and colour item on the edit bar.
  void BuildColorBar();
  // ElPanel2 and the four edits show color (the edits keep still while equal).
  void SetDrawingColor(TColor color);
  void ColorEditChanged(bool fromHex);
  void ChooseTool(const std::string& menuItem);
  // Mouse events on the view before the view's own tools act on them.
  void ViewMousePress(QMouseEvent* event);
  void ViewMouseMove(QMouseEvent* event);
  // Options the tools read at each use (the Options form's stored values).
  void ReadToolOptions();
  void SetupEditing();
  void StoreEditSettings();
  // Mouse events of the view and clicks in the colour edits (false: go on).
  bool EditEventFilter(QObject* watched, QEvent* event);
  // Whether the clipboard holds a picture: asking it is a round trip to the
  // display server and a walk over the image formats, so the command states
  // use the answer kept until the clipboard says it changed; Paste asks anew.
  bool ClipboardHasImage() const;
  void PasteCommand();
  void CopyCommand();
  void CanvasCommand();
  void ResolutionCommand();
  void RotateDialogCommand();
  void ResizeCommand();
  void ResizeToEntry(const std::string& entry);
  void HistogramCommand();
  void CustomSelectionCommand();
  void WebColorsCommand();
  void ColorsSubmenuOpens();
  bool SizeAllowed(int64_t width, int64_t height, int bytesPerPixel);
  // A text of the editing commands in the current language.
  std::string EditText(const std::string& name) const;
  // The text of a row of a text table in the current language.
  std::string TableText(const char* table, const std::string& name) const;
  // The view shows an image without a file (paste, new image, capture):
  // no pages, no folder browsing, nothing to undo.
  void ShowUntitledImage();

  // ---- composing (mainform_compose.cpp)
  // Runs a command of masks, added pictures and texts, new images and
  // captures; false when name is not one.
  bool RunComposeCommand(const std::string& name);
  void MaskCommand(int item);
  void MaskFileCommand();
  void ApplyMask(const std::string& fileName, bool invertBlackCorner);
  void AddImageCommand();
  void AddTextCommand();
  void NewImageCommand();
  void CaptureCommand(int kind);
  std::string ComposeText(const std::string& name) const;

  // ---- file-side commands (mainform_file.cpp): metadata, save for web,
  // text export, descriptions, lossless cut, download, printing, desktop
  // Runs one of them; false when name is not one.
  bool RunFileCommand(const std::string& name);
  void ExifCommand();
  void SaveForWebCommand(const std::string& name);
  void SaveToTextCommand(const std::string& name);
  void DescribeCommand();
  void LosslessCutCommand();
  void ResourceLoaderCommand();  // mainform_resources.cpp
  void DownloadCommand();
  void PrintCommand();
  void PrintSetupCommand();
  void AssociateCommand();
  void ShellOpenCommand(bool chooser);
  void DeleteCommand();
  void RenameCommand();
  // The plain save dialog (SaveDialog1): the chosen name, "" on Cancel.
  std::string AskSaveFileName(const std::string& title, const std::string& filter, const std::string& folder,
                              const std::string& proposed = {});
  std::string FileText(const std::string& name) const;
  // Makes the image in io the shown one, without a file (a download).
  void ShowUntitledImage(std::unique_ptr<TIEImageIO> io);

  // ---- wallpaper, scanner, about box and links (mainform_desktop.cpp)
  // Runs one of them; false when name is not one.
  bool RunDesktopCommand(const std::string& name);
  TWallpaperBackend* WallpaperBackend();
  void SetWallpaperCommand(int style);
  void RestoreWallpaperCommand();
  void AcquireCommand();
  void SelectScannerCommand();

  void BuildCommands();
  void BuildStatusBar();
  void RestoreSettings();
  // place: also the window's place, size and state.
  void StoreSettings(bool place = true);
  void FirstShow();
  // Starts the decode of the command line's file in the background once
  // registered is ready; the first show's open takes it.
  void StartFirstDecode(const std::shared_future<void>& registered);
  void StartProbe(bool behind = false);  // once; behind: at a lower priority than the window
  void TakeProbeResult();  // starts the probe when it has not started, and waits for it
  // The view's size for the decode of a picture to fit.
  QSize FitArea() const;
  void ShowDocumentImage(bool fit);
  void ApplyFit();
  // The status panes of the file the window stands on (the one being read
  // while a step's file is read); those of panes, an empty one hidden.
  void ShowPanes();
  void ShowPanes(const TStatusPanes& panes);
  void ShowZoomPane();
  // Pane 9: the image pixel under a point of the view, "(12,34)".
  void ShowCoordinates(const QPoint& at);
  void HidePanes();
  // "File not readable: ", the file's name (when given) and the reason.
  void ShowFailure(const std::string& reason, const std::string& fileName = {});
  // The file's name and what its load could not read of the picture shown.
  void ShowLoadNote(const std::string& note, const std::string& fileName);
  void OpenAndRemember(const std::string& name);
  // Before an open of name: the probe a PostScript file needs, the view's
  // size for its decode.
  void PrepareOpen(const std::string& name);
  // What the window shows after an open of name ended.
  void ShowOpenOutcome(const std::string& name, bool opened);
  // The folder step commands' enabled states from the folder position.
  void ShowBrowseStates();

  // ---- folder steps (mainform_open.cpp): a step opens its file in the
  // background, the window goes on meanwhile, and the next step drops it.
  void SetupStepOpen();
  void FolderStep(TFolderStep step);
  // Takes the background open's outcome once it has ended (true), else
  // shows its progress.
  bool StepOpenTick();
  // Drops the background open; the window shows the file last opened again.
  void CancelStepOpen();
  void StopOpenTimer();
  void PageStep(TPageStep step, int jumpTo = 0);
  // The folder of the newest recent file, "" when there is none.
  std::string RecentFolder() const;
  void OpenCommand();
  void ConvertCommand();
  void CloseImage();
  // Turns the view on or off with the keyboard focus on it, or, while it is
  // off, on the window around it: never in a colour edit of the edit bar,
  // which would take the keys of the commands.
  void EnableView(bool enabled);
  void OrganizeFavorites();
  void BatchCommand();
  void OptionsCommand();
  // What the Options' "OK" changes in the window.
  void ApplyOptions(const TFormValues& options);
  void Zoom(bool in);
  void ActualSize();
  void SetFitMode(int mode);
  void SetFullScreen(bool on);
  void UpdateBars();
  void UpdateRulers();
  // The toolbars' and their buttons' names in the accessibility tree.
  void NameToolbars();
  void FillMruMenu(QMenu* menu, TMruList& list);
  void ReadOpenOptions();
  // "Enable CMS" into the imaging library's switch (the batch, which runs in
  // this process, follows it too).
  void ReadColorManagement();
  void Message(const std::string& text);

  std::string FCommandLineFile;
  std::unique_ptr<TMainDialogs> FDialogs;
  std::unique_ptr<TDialogPlacement> FDialogPlacement;  // centres every dialog on its window
  std::unique_ptr<TWindowServices> FServices;
  TBatchDialog* FBatchDialog = nullptr;
  TOptionsDialog* FOptionsDialog = nullptr;
  TImageDocument FDocument;
  std::unique_ptr<TImageEditor> FEditor;
  std::unique_ptr<TIEQtClipboard> FClipboard;
  mutable std::optional<bool> FClipboardHasImage;  // unknown until asked or after a change
  std::unique_ptr<TPencil> FPencil;
  std::unique_ptr<TScreenCapture> FCapture;
  std::unique_ptr<TWallpaperBackend> FWallpaper;
  bool FWallpaperChosen = false;
  std::string FMaskFolder;
  std::unique_ptr<class TEffectRun> FEffectRun;
  TEffectPlan FEffectPlan;
  class QToolButton* FEffectStop = nullptr;
  class QTimer* FEffectTimer = nullptr;
  TColor FDrawingColor = 0;
  bool FMouseButtonDown = false;
  std::map<std::string, class QLineEdit*> FColorEdits;  // Hex, r, g, b
  class QToolButton* FColorItem = nullptr;               // ElPanel2
  TOpenOptions FOpenOptions;
  TMruLists FMru;
  TDescriptionList FDescriptions;  // descript.ion
  TMessageStrings FMessages;
  TCommandStates FStates;
  TFormValues FSettings;
  std::string FLanguage;
  std::string FOpenTitle = "Open", FSaveTitle = "Save as...";
  std::map<std::string, QAction*> FActions;
  std::map<std::string, QMenu*> FMenus;
  std::map<int, QLabel*> FPanes;
  TIEImageView* FView = nullptr;
  TIERuler* FHorizRuler = nullptr;
  TIERuler* FVertRuler = nullptr;
  QWidget* FScrollHorizontal = nullptr;
  QWidget* FScrollVertical = nullptr;
  QToolBar* FMainToolbar = nullptr;
  QToolBar* FEditToolbar = nullptr;
  QMenu* FPopup = nullptr;
  TPageJumpEdit* FPageJump = nullptr;
  QProgressBar* FProgress = nullptr;
  QLabel* FStatusMessage = nullptr;
  std::future<bool> FProbe;
  bool FProbeStarted = false;
  class QTimer* FProbeTimer = nullptr;  // starts the probe when the window is idle
  bool FPrefetchDue = false;  // the neighbours' decodes start after the view's next paint
  class QTimer* FOpenTimer = nullptr;  // looks at a step's open in the background
  int FFirstShowCount = 0;
  int FZoomStep = 10;
  int FZoomFilter = 0;
  TSlideshow FSlideshow;
  class QTimer* FSlideshowTimer = nullptr;
  int FSlideshowRun = 0;  // counts starts and stops: a step that waited belongs to one run
  QRect FNormalGeometry;
  std::optional<QPoint> FFrameOffset;  // the client's top-left within the frame, once seen normal
};
