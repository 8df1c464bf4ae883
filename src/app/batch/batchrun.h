#pragma once
// The run of a batch conversion, without a window: for every input path it
// makes the output folder and name, chooses the page mode (one image, pages
// to files, or a multi-page output), loads, runs the transform chain when the
// advanced options are on, saves, and records one result row. The totals and
// the log come from the rows.
//
// Each row ends with one status, error before warning before done, from
// which the totals are counted; a failure of any kind (a load, a save, the
// chain, an exception) is an error with its message. An input is never
// deleted when it is the row's output or one of its pages, and an output
// that replaces its own input is written through a temporary file after all
// pages were read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/batch/batchsettings.h"
#include "app/batch/transformchain.h"

enum class TBatchRowStatus : uint8_t { Done, Warning, Error };

struct TBatchRow {
  int Number = 0;      // 1-based
  std::string Input;   // path
  std::string Output;  // path
  std::string Info;    // "Done.", a warning or "Error: ..."
  TBatchRowStatus Status = TBatchRowStatus::Done;
};

// The gauge's caption when done of total rows have ended: " n %" (rounded
// half to even).
std::string GaugeCaptionOf(size_t done, size_t total);

class TBatchRun {
public:
  TBatchRun(TBatchSettings settings, std::vector<std::string> inputs);

  // Where the mask frames are ("" for the folder beside the program).
  std::string MaskFolder;
  // The text watermark's font.
  TWatermarkFont WatermarkFont;
  // The current step ("Loading: ...", "Saving: ...").
  std::function<void(const std::string&)> OnStatus;
  // A row has started: its number, input and output, and "..." (called on
  // the running thread, like the others).
  std::function<void(const TBatchRow&)> OnRowStart;
  // A row has ended (its index).
  std::function<void(size_t)> OnRowDone;

  // Runs every row; returns when done or stopped.
  void Run();
  // Ends the run before its next row or page (safe from another thread).
  void Stop() { FStop = true; }

  const TBatchSettings& Settings() const { return FSettings; }
  const std::vector<TBatchRow>& Rows() const { return FRows; }
  int ErrorCount() const;
  int WarningCount() const;
  int DoneCount() const { return static_cast<int>(FRows.size()) - ErrorCount() - WarningCount(); }
  // "  Errors: e, Warnings: w, Done: d".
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
  void RunRow(size_t index, int64_t number);
  void SingleImage(TBatchRow& row);
  void PagesToFiles(TBatchRow& row);
  void MultiPage(TBatchRow& row);
  // Load, transform and save of one image or page; false (with the row's
  // error set) when the row must end.
  bool LoadImage(TBatchRow& row, class TIEImageIO& io, const std::string& source, int page);
  void Transform(TBatchRow& row, class TIEImageIO& io);
  bool SaveImage(TBatchRow& row, class TIEImageIO& io, const std::string& path, bool append);
  void Status(const std::string& text);
  void Warn(TBatchRow& row, const std::string& text);
  void Fail(TBatchRow& row, const std::string& message);
  void DeleteInput(const TBatchRow& row, const std::vector<std::string>& outputs);

  TBatchSettings FSettings;
  std::vector<std::string> FInputs;
  std::vector<TBatchRow> FRows;
  std::atomic<bool> FStop{false};
  bool FEnded = false;
  class TBatchLoader* FLoader = nullptr;
};
