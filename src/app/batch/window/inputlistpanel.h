#pragma once
// The input list of the batch dialog ("Form19"): the files to convert, in
// the order they were added, with "Add" (the dialog's selection), "Add all"
// (the dialog's folder by the masks of its file type, with sub-folders when
// "Include sub-folders" is checked, scanned on a worker with a wait window
// and "Abort"), dropped files, list files, "Remove", "Remove all",
// "Convert", "Cancel" and "Help".
#include <QDialog>
#include <functional>

#include "app/batch/batchinput.h"

class QLabel;
class QListView;
class QPushButton;
class TPathListModel;
class TWindowServices;

// The wait window of a folder scan ("Form23").
class TScanWaitDialog : public QDialog {
  Q_OBJECT

public:
  explicit TScanWaitDialog(QWidget* parent);
  // The scan's state in the four labels.
  void ShowStatus(uint32_t processed, uint32_t found, const std::string& file, const std::string& path);

signals:
  void AbortRequested();

private:
  QLabel *FProcessed, *FFound, *FFile, *FPath;
};

class TInputListPanel : public QWidget {
  Q_OBJECT

public:
  TInputListPanel(QWidget* parent, TWindowServices& services);

  // What the batch dialog tells: its folder, its selection (full paths) and
  // the 1-based position of its file type.
  std::function<std::string()> CurrentFolder;
  std::function<std::vector<std::string>()> SelectedFiles;
  std::function<int()> TypePosition;
  // Requests to the batch dialog and the main window.
  std::function<void()> OnConvert, OnCancel, OnHelp;
  std::function<void(const std::string&)> OnPreview;

  const std::vector<std::string>& Paths() const { return FList.PathList; }
  void SetPaths(std::vector<std::string> paths);
  QListView& List() const { return *FView; }
  void SetLanguage(const std::string& language);
  // "Include sub-folders" from the store (section "file_list").
  void Restore();

  // The buttons' commands.
  void Add();
  void AddAll();
  void RemoveSelected();
  void Clear();
  bool LoadList();
  bool SaveList();

protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void Changed();

  TBatchInputList FList;
  TWindowServices& FServices;
  TPathListModel* FModel;
  QListView* FView;
};
