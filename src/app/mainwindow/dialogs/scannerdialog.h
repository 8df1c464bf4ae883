#pragma once
// "Select scanner...": the scanners SANE finds, looked for on a worker while
// the dialog shows "Looking for scanners...".
#include <QDialog>
#include <future>
#include <string>
#include <vector>

#include "app/mainwindow/languages.h"
#include "platform/scanner.h"

class QLabel;
class QListWidget;
class QTimer;

class TScannerDialog : public QDialog {
  Q_OBJECT

public:
  // current: the device to select once the list is there.
  TScannerDialog(QWidget* parent, std::string current);
  ~TScannerDialog() override;
  static const std::vector<TTextRow>& Texts();
  // Waits (taking events) until the search ended; the devices found.
  const std::vector<TIEScannerDevice>& WaitForDevices();
  // The selected device's name, "" when none.
  std::string Chosen() const;
  QListWidget* List() const { return FList; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void TakeDevices();
  std::string Text(const char* name) const;
  std::string FCurrent;
  std::future<std::vector<TIEScannerDevice>> FSearch;
  std::vector<TIEScannerDevice> FDevices;
  bool FDone = false;
  QListWidget* FList;
  QLabel* FState;
  QTimer* FPoll;
};
