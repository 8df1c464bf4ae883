#pragma once
// The output panel of the batch dialog ("Form11", section "batch_bottom"):
// the output type with its format options, the advanced options switch and
// its dialog, the output folder (the input's, or one folder, optionally with
// the input's sub-folders below a root), renaming with its settings, the
// case rule, overwrite, keeping the file date, and the preview of the file
// selected in the dialog or the input list.
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/common/messagestrings.h"
#include "platform/formstorage.h"

class QCheckBox;
class QComboBox;
class TAdvancedOptionsDialog;
class TIEImageView;
class TWindowServices;

class TOutputPanel : public QWidget {
  Q_OBJECT

public:
  TOutputPanel(QWidget* parent, TAdvancedOptionsDialog& advanced, TWindowServices& services);
  ~TOutputPanel() override;

  // The batch dialog's current folder (for "Set current folder as output").
  std::function<std::string()> CurrentFolder;

  // The stored section into the controls, and back.
  void Restore();
  bool Store();
  // What the controls show, as the run reads them.
  TFormValues Current();
  void SetLanguage(const std::string& language);

  // The preview of a file (when "Preview" is checked and the file holds a
  // byte or more), loaded on a worker so that the dialog stays responsive;
  // of several asked meanwhile only the last is shown. Failures show
  // nothing.
  void ShowPreview(const std::string& fileName);
  // Waits (handling events) until no preview is being loaded.
  void WaitForPreview();
  TIEImageView& Preview() const { return *FPreview; }

  // The buttons' commands.
  void FormatOptions();
  void AdvancedOptions();
  void RenameSettings();
  // The folder browser for the output folder ("DirectoryEdit1") or the
  // reference root ("DirectoryEdit2").
  void BrowseFolder(const char* editName);

signals:
  void PreviewDone();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void StartPreview();
  void NameControls();
  void PreviewLoaded(bool loaded, const std::shared_ptr<class TIEBitmap>& picture);

  TFormValues FValues;
  TAdvancedOptionsDialog& FAdvanced;
  TWindowServices& FServices;
  TIEImageView* FPreview;
  std::future<void> FPreviewWorker;
  std::optional<std::string> FPendingPreview;
  std::string FLanguage = LangEnglish;  // the language last applied
};
