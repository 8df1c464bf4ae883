#pragma once
// The icon tool's main window: a thumbnail grid of the icons of
// executables, libraries and icon files and of pictures, filled by "Open
// files" and "Open folder", emptied by the remove commands, and exported
// through the export dialog. Opening and exporting run on the UI thread,
// letting the window repaint between files; the buttons stay disabled
// meanwhile and a second command cannot start inside the first.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "icontool/exportengine.h"
#include "icontool/language.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class TFormShadow;
class TIEImageMView;

class TFrmIcon : public QWidget {
  Q_OBJECT
public:
  // languageFolder: the folder of the .isl files; optionsFile: Options.ini.
  TFrmIcon(std::string languageFolder, std::string optionsFile, QWidget* parent = nullptr);
  ~TFrmIcon() override;

  void AddSourceFile(const std::string& fileName);
  void OpenFileList(const std::vector<std::string>& files);
  void ShowReadyState();
  static std::vector<std::string> ListFolderFiles(const std::string& folder);

  // The commands (as the buttons and menus run them).
  void OpenFiles();
  void OpenFolder();
  void ExportAll();
  void ExportSelected();
  void RemoveSelected();
  void RemoveAll();
  // Collects the items to export (files that still exist, with their icon
  // indexes); selectedOnly: the selected items in selection order.
  void CollectExport(bool selectedOnly, std::vector<std::string>& files, std::vector<int>& indexes) const;
  // The export dialog, the confirmation and the export, for the collected items.
  void StartExport(const QString& title, const std::vector<std::string>& files, const std::vector<int>& indexes);
  // Runs the export with the choices (busy panel and progress); its report.
  TExportReport RunExport(const std::vector<std::string>& files, const std::vector<int>& indexes,
                          const TExportChoices& choices);
  // Enables the popup items for the grid's state.
  void UpdatePopupStates();

  TIEImageMView* Grid() const { return FGrid; }
  const TPerdixMessages& Messages() const { return FMessages; }
  std::string LanguageFile() const { return FLanguageFolder + LanguageFileName(FLanguage); }
  int Language() const { return FLanguage; }
  // Replaces the export dialog (tests): title, first file, first icon index,
  // choices out; true for OK.
  std::function<bool(const QString&, const std::string&, int, TExportChoices&)> ExportDialog;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void ApplyLanguage(int language);
  void SetBusy(bool busy, const QString& text, int total);

  std::string FLanguageFolder, FOptionsFile;
  int FLanguage = PerdixChinese;
  TPerdixMessages FMessages;
  bool FBusy = false;
  std::unique_ptr<TFormShadow> FShadow;
  TIEImageMView* FGrid = nullptr;
  QPushButton* FOpenFiles = nullptr;
  QPushButton* FOpenFolder = nullptr;
  QPushButton* FExport = nullptr;
  QWidget* FPanelState = nullptr;
  QLabel* FPanelText = nullptr;
  QProgressBar* FProgress = nullptr;
  QLabel* FStatus = nullptr;
  QLabel* FVersion = nullptr;
  QMenu* FPopup1 = nullptr;
  QMenu* FPopup2 = nullptr;
};
