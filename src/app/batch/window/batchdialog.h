#pragma once
// Batch mode ("ApOpenDialog2"): a file browser that stays open, with the
// input list on its left and the output panel below. Its "Open" adds the
// selection to the input list instead of closing; "Cancel" closes. The
// input list's "Convert" runs the batch in the run form. The dialog and its
// panels live as long as their owner (the main window), so the advanced
// options' font and the input list last between uses.
#include <QDialog>
#include <QFileDialog>
#include <functional>
#include <memory>

class TAdvancedOptionsDialog;
class TInputListPanel;
class TMessageStrings;
class TOutputPanel;
class TRunForm;
class TWindowServices;

// The browser part: a file dialog whose acceptance adds instead of closing.
class TBatchBrowser : public QFileDialog {
  Q_OBJECT

public:
  explicit TBatchBrowser(QWidget* parent);
  // The 1-based position of the chosen file type (of the 55).
  int TypePosition() const;
  void SetTypePosition(int position);

  void accept() override;
  void reject() override;

signals:
  void AddRequested();
  void CancelRequested();
};

class TBatchDialog : public QDialog {
  Q_OBJECT

public:
  TBatchDialog(QWidget* parent, TMessageStrings& messages, TWindowServices& services);
  ~TBatchDialog() override;

  TBatchBrowser& Browser() const { return *FBrowser; }
  TInputListPanel& InputList() const { return *FInputList; }
  TOutputPanel& OutputPanel() const { return *FOutputPanel; }
  TAdvancedOptionsDialog& AdvancedOptions() const { return *FAdvanced; }

  // Batch mode opens: the stored settings of the panels, an empty input
  // list, the title, the stored folder and file type.
  void Prepare();
  // "Convert": the run of the listed files with the panel's settings (the
  // other forms' as stored), in the run form, shown modally.
  void Convert();
  // The run form of a conversion while it is shown (nullptr otherwise).
  TRunForm* RunForm() const { return FRunForm; }
  // The main window's help command.
  std::function<void()> OnHelp;
  // The texts of a language, also from the Language menu (English too):
  // the two panels and the advanced options.
  void SetLanguage(const std::string& language);

  void done(int result) override;

private:
  void StoreBrowserState();

  TMessageStrings& FMessages;
  TWindowServices& FServices;
  TBatchBrowser* FBrowser;
  TInputListPanel* FInputList;
  TOutputPanel* FOutputPanel;
  TAdvancedOptionsDialog* FAdvanced;
  TRunForm* FRunForm = nullptr;
};
