#pragma once
// The run of a batch ("Form12"): the engine's run on a worker thread, while
// the window shows one row per input (number, input, output, information),
// the gauge, the current step and at the end the totals. The engine converts
// several rows at once and reports them in row order: a row shows "..." from
// its start, its information once it and every row before it have ended,
// and the gauge counts those rows. "Stop" ends the run after the files under
// way (their outputs are finished and kept); "Exit" is usable once the run
// has ended; "Save Log" writes the rows as text.
#include <QDialog>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/batch/batchrun.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;
class TMessageStrings;
class TRunRowsModel;
class TWindowServices;

class TRunForm : public QDialog {
  Q_OBJECT

public:
  TRunForm(QWidget* parent, TBatchSettings settings, std::vector<std::string> inputs, TMessageStrings& messages,
           TWindowServices& services);
  ~TRunForm() override;

  // Set before the form is shown.
  TBatchRun& Run() { return *FRun; }
  // The inputs that still exist after a run that deleted inputs (the input
  // list takes them).
  std::function<void(const std::vector<std::string>&)> OnInputsKept;

  bool Running() const { return FThread.joinable(); }
  bool Finished() const { return FFinished; }
  // The rows shown (the run's, as they arrived).
  const std::vector<TBatchRow>& Rows() const;
  QTreeView& List() const { return *FList; }
  QProgressBar& Gauge() const { return *FGauge; }
  QLabel& StatusText() const { return *FStatus; }
  // "Stop", "Save Log" (false when the log could not be written).
  void StopRun();
  bool SaveLog();
  // Waits (handling events) until the run has ended.
  void WaitForEnd();

  void reject() override;  // Escape and closing: only once the run has ended

signals:
  void RunEnded();

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void Start();
  void RowStarted(const TBatchRow& row);
  void RowEnded(const TBatchRow& row);
  void Ended();

  std::unique_ptr<TBatchRun> FRun;
  size_t FInputCount;
  TMessageStrings& FMessages;
  TWindowServices& FServices;
  TRunRowsModel* FModel;
  QTreeView* FList;
  QProgressBar* FGauge;
  QLabel* FStatus;
  QPushButton *FStop, *FExit, *FSaveLog;
  std::thread FThread;
  bool FStarted = false, FFinished = false;
  bool FStartPending = false;  // shown: the run starts once the form has painted
  size_t FRowsEnded = 0;
};
