#pragma once
// The run of a batch conversion, without a window: for every input path it
// makes the output folder and name, chooses the page mode (one image, pages
// to files, or a multi-page output), loads, runs the transform chain when the
// advanced options are on, saves, and records one result row. The totals and
// the log come from the rows.
//
// Several rows are converted at once, one per core (see Workers), and the
// run looks as if they were converted one after the other: rows start in
// their order, each row's steps and its end are reported in row order, a row
// that shares a file with a row under way (its input, its output or its
// pages) starts only after that row has ended, so the later of two rows
// writing one name wins, and "Stop" starts no further row while the rows
// under way are finished.
//
// Each row ends with one status, error before warning before done, from
// which the totals are counted; a failure of any kind (a load, a save, the
// chain, an exception) is an error with its message. An input is never
// deleted when it is the row's output or one of its pages, an output that
// replaces its own input is written through a temporary file after all pages
// were read (or refused when a one-page output would replace them), and an
// output that names the input of a later row is refused.
//
//   TBatchRun run(settings, inputs);
//   run.OnRowDone = [&](size_t i) { show(run.Rows()[i]); };
//   run.Run();  // returns when every row has ended, or after Stop()
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch/batchsettings.h"
#include "app/batch/rowclaims.h"
#include "app/batch/transformchain.h"
#include "app/common/messagestrings.h"

enum class TBatchRowStatus : uint8_t { Done, Warning, Error };

struct TBatchRow {
  int Number = 0;      // 1-based
  std::string Input;   // path
  std::string Output;  // path
  std::string Info;    // "Done.", a warning or "Error: ..." (in the interface language)
  TBatchRowStatus Status = TBatchRowStatus::Done;
};

// The gauge's caption when done of total rows have ended: " n %" (rounded
// half to even).
std::string GaugeCaptionOf(size_t done, size_t total);

class TBatchRun {
public:
  TBatchRun(TBatchSettings settings, std::vector<std::string> inputs);

  // The texts of the rows, the steps and the totals: the stored interface
  // language's from the start.
  TMessageStrings Messages;
  // Where the mask frames are ("" for the folder beside the program).
  std::string MaskFolder;
  // The text watermark's font.
  TWatermarkFont WatermarkFont;
  // Rows converted at once; 0: one per processor core the process may use.
  // Whatever is asked, one at a time while the chain draws a text watermark
  // (text goes through one font engine, which keeps to one thread).
  int Workers = 0;

  // The listeners are called one at a time, on the thread that called Run,
  // in the order of a run that converts one row after the other, except
  // that the rows under way have all started.
  // A row has started: its number, input and output, and "..."; no later
  // row starts before this returns.
  std::function<void(const TBatchRow&)> OnRowStart;
  // The current step of the earliest row under way ("Loading: ...",
  // "Saving: ..."); a later row's steps follow once the rows before it have
  // ended.
  std::function<void(const std::string&)> OnStatus;
  // A row has ended (its index in Rows()); rows end in their order.
  std::function<void(size_t)> OnRowDone;
  // A row's work begins, on the thread that converts it, at once (not in
  // row order); tests hold a row back with it.
  std::function<void(const TBatchRow&)> OnRowWork;

  // Runs every row; returns when done or stopped.
  void Run();
  // No further row starts; the rows under way finish the image each is on
  // (a page loop ends before its next page). Safe from any thread, also
  // before Run.
  void Stop();

  const TBatchSettings& Settings() const { return FSettings; }
  // The rows that have ended, in their order (while the run goes on, read
  // them only from the listeners).
  const std::vector<TBatchRow>& Rows() const { return FRows; }
  int ErrorCount() const;
  int WarningCount() const;
  int DoneCount() const { return static_cast<int>(FRows.size()) - ErrorCount() - WarningCount(); }
  // "  Errors: e, Warnings: w, Done: d" (in the interface language).
  std::string TotalsText() const;
  // " n %" of the rows done; " 100 %" once the run has ended.
  std::string GaugeCaption() const;
  // "Morvane - Log File", an empty line, then "N - input - output - info"
  // per row; lines end with CR LF.
  std::string LogText() const;
  // Writes the log; ".txt" is appended to a name without extension. Returns
  // the name written, "" when it failed.
  std::string SaveLog(const std::string& fileName) const;
  // The inputs that still exist after the run (the list after deletions).
  std::vector<std::string> RemainingInputs() const;

private:
  struct TRowJob;
  // A listener's call, waiting in line for the thread that called Run.
  struct TReport {
    enum { Start, Status, Done } Kind;
    TBatchRow Row;     // Start, Done
    std::string Text;  // Status
  };
  // What a row under way has reported before its turn.
  struct TRowReports {
    std::vector<std::string> Statuses;
    bool Ended = false;
    TBatchRow Row;
  };

  size_t RowWorkers() const;
  // An input, the output type or the watermark picture may be of a format
  // only an image plug-in reads or writes.
  bool MayNeedImagePlugins() const;
  // The rows one worker converts: the next row to start, until none is left.
  void ConvertRows();
  // The next row, started once no row under way shares a file with it and
  // its start has been reported; nullptr when the rows are done or stopped.
  std::unique_ptr<TRowJob> TakeRow();
  std::unique_ptr<TRowJob> PlanRow(size_t index) const;
  void EndRow(std::unique_ptr<TRowJob> job);
  // Reports in line, handed to the listeners by the thread that called Run.
  void Post(TReport report, std::unique_lock<std::mutex>& lock);
  // Calls the listeners for the reports in line (not holding FLock).
  void Deliver();

  void RunRow(TRowJob& job);
  void SingleImage(TRowJob& job);
  void PagesToFiles(TRowJob& job);
  void MultiPage(TRowJob& job);
  // Load, transform and save of one image or page; false (with the row's
  // error set) when the row must end.
  bool LoadImage(TRowJob& job, class TIEImageIO& io, const std::string& source, int page);
  // The chain over io's image; path names the file it goes to in the status.
  void Transform(TRowJob& job, class TIEImageIO& io, const std::string& path);
  bool SaveImage(TRowJob& job, class TIEImageIO& io, const std::string& path, bool append);
  void Status(const TRowJob& job, const std::string& text);
  void Warn(TBatchRow& row, const std::string& text);
  void Fail(TBatchRow& row, const std::string& message);
  // The row reads "Done." (no warning, no error).
  bool Done(const TBatchRow& row) const;
  void DeleteInput(const TBatchRow& row, const std::vector<std::string>& outputs);
  // True, with the row failed, when output names the input of a later row.
  bool ReplacesUnreadInput(TBatchRow& row, const std::string& output);

  TBatchSettings FSettings;
  std::vector<std::string> FInputs;
  std::vector<TBatchRow> FRows;
  std::atomic<bool> FStop{false};
  bool FEnded = false;
  const class TRunInputs* FRunInputs = nullptr;

  // The schedule of a run, under FLock.
  std::mutex FLock;
  std::condition_variable FChanged;
  size_t FNext = 0;       // the next row to start
  bool FTaking = false;   // a worker is starting a row
  size_t FFront = 0;      // the earliest row that has not ended
  std::map<size_t, TRowClaims> FUnderWay;
  std::map<size_t, TRowReports> FWaiting;  // reports of rows after FFront
  std::deque<TReport> FReports;            // in line for the listeners
  uint64_t FPosted = 0, FDelivered = 0;    // reports so far
  int FWorkersLeft = 0;         // workers still converting
  bool FDeliverInline = true;  // one worker, on the thread of Run: reports go out at once
  std::exception_ptr FListenerError;  // the first a listener raised
};
