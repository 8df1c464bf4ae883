#pragma once
// "Resource loader (PE Explorer)" (ResLoader): browses the resources of a
// Windows module in a tree, shows the icon, cursor, bitmap or other picture
// a leaf names in its own view, and saves it as an image file. The window
// keeps its module, tree and zoom while the program runs; the zoom box, the
// grid switch and the placement are stored in section "res_loader".
// A leaf decodes on a thread of its own: the window stays alive, and a
// decode that takes a while shows its progress and can be stopped.
#include <QDialog>
#include <functional>
#include <string>

#include "app/mainwindow/languages.h"
#include "app/mainwindow/resourcebrowser.h"
#include "platform/formstorage.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TIEImageView;

class TResLoader : public QDialog {
  Q_OBJECT

public:
  explicit TResLoader(QWidget* parent);
  ~TResLoader() override;

  // Open (the toolbar's first button): asks for a module and opens it.
  void OpenClick();
  // The module fileName in place of the one before; a name of no existing
  // file changes nothing.
  void OpenModule(const std::string& fileName);
  // Save: asks for a file name (the library's save picture dialog) and
  // writes the view's image by its extension.
  void SaveClick();
  // Waits for a running decode and shows its result.
  void FinishLoad();
  bool Loading() const;

  TResourceBrowser& Browser() { return FBrowser; }
  TIEImageView& View() { return *FView; }
  QTreeWidget& Tree() { return *FTree; }
  // The leaf labelled path[last] under path[0] ... (nullptr when none).
  QTreeWidgetItem* FindItem(const std::vector<std::string>& path) const;

  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

  // Runs a dialog of this window (the open dialog) modally; its result.
  std::function<int(QDialog&)> RunDialog;
  // Reports a failure (a save that could not be written).
  std::function<void(const std::string&)> OnMessage;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  void RestoreSettings();
  void ApplyLanguage();
  void BuildTree();
  void SelectionChanged();
  void ApplyZoom();
  void PollLoad();
  void ShowLoaded();
  std::string Text(const std::string& name) const;

  TResourceBrowser FBrowser;
  QToolBar* FToolBar = nullptr;
  QTreeWidget* FTree = nullptr;
  QComboBox* FZoom = nullptr;
  QCheckBox* FGrid = nullptr;
  TIEImageView* FView = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FStop = nullptr;
  QTimer* FPoll = nullptr;
  int FPollTicks = 0;
  std::string FLanguage;
};
