/*
 * Converts the inputs of a batch row by row, on one thread or on a pool of workers, and reports to
 * the listeners. Each worker loops through TakeRow, RunRow and EndRow; a row starts only when its
 * files do not overlap those of the rows under way. Reports go through one queue that Deliver
 * empties on the thread that called Run, and statuses and results are held back until the row is
 * the front one, so FRows fills in input order. FLock guards the queue, the counters and the rows
 * under way, and FChanged wakes the waiters after a change.
 */
#include "app/batch/batchrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "app/common/loadnotes.h"
#include "app/batch/batchloader.h"
#include "app/batch/batchnames.h"
#include "app/batch/batchsaver.h"
#include "app/batch/transformchain.h"
#include "app/common/imageplugins.h"
#include "app/common/outputsave.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "platform/cpuinfo.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be examined counts as missing, since the error is swallowed.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Compares the files themselves, not the spelling of the paths, so links to one file match. An
// error, such as a missing file, gives false.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot in a folder name is no extension: "/a.b/c" comes back whole, while "/a.b/c.png" gives
  // "/a.b/c".
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) { return path.substr(WithoutExtension(path).size()); }

// A name for a temporary file in the folder of path.
std::string TemporaryBeside(const std::string& path) {
  // Staying in the same folder keeps the later rename within one file system. For process 41,
  // "/a/x.tif" becomes "/a/x.mvn-tmp-41.tif".
  return WithoutExtension(path) + ".mvn-tmp-" + std::to_string(::getpid()) + ExtensionOf(path);
}

// A copy of the input that the pages are read from while the input itself
// is replaced; removed when the row ends.
class TSourceCopy {
public:
  explicit TSourceCopy(const std::string& input) : FPath(TemporaryBeside(input) + ".src") {
    std::error_code ec;
    fs::copy_file(input, FPath, fs::copy_options::overwrite_existing, ec);
    // An empty path tells the caller that the copy failed, and leaves the destructor nothing to
    // remove.
    if (ec) FPath.clear();
  }
  ~TSourceCopy() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace

// One row on the worker that converts it.
struct TBatchRun::TRowJob {
  // Loader keeps a reference to options, so the settings must outlive the job.
  TRowJob(size_t index, const TFormValues& options) : Index(index), Loader(options) {}
  size_t Index;
  TBatchRow Row;
  std::string Folder;   // the output folder
  std::string Failure;  // why the row could not be named
  TRowClaims Claims;
  TBatchLoader Loader;
};

TBatchRun::TBatchRun(TBatchSettings settings, std::vector<std::string> inputs)
    : FSettings(std::move(settings)), FInputs(std::move(inputs)) {
  Messages.SetDefaults();
  Messages.SetLanguage(ReadUiLanguage());
}

void TBatchRun::Status(const TRowJob& job, const std::string& text) {
  std::unique_lock<std::mutex> lock(FLock);
  // Only the front row reports straight away. The texts of later rows wait in FWaiting until
  // EndRow moves the front on to them, so that statuses of different rows do not mix.
  if (job.Index == FFront) Post({TReport::Status, {}, text}, lock);
  else FWaiting[job.Index].Statuses.push_back(text);
}

void TBatchRun::Warn(TBatchRow& row, const std::string& text) {
  // A second warning of the row (an output overwritten, a damaged input) is
  // added to the first.
  if (row.Status != TBatchRowStatus::Warning || row.Info.empty()) row.Info = text;
  else if (row.Info.find(text) == std::string::npos) row.Info += "; " + text;
  // An error is not lowered to a warning.
  if (row.Status == TBatchRowStatus::Done) row.Status = TBatchRowStatus::Warning;
}

// Judged by the text, not by Status, so a row whose Info holds a warning is not done in this
// sense; the deletion of inputs relies on this.
bool TBatchRun::Done(const TBatchRow& row) const { return row.Info == Messages.Get("MsgDoneDot"); }

void TBatchRun::Fail(TBatchRow& row, const std::string& message) {
  // Replaces whatever Info held, earlier warnings included.
  row.Info = Messages.Get("MsgError") + message;
  row.Status = TBatchRowStatus::Error;
}

int TBatchRun::ErrorCount() const {
  int n = 0;
  for (const TBatchRow& r : FRows) n += r.Status == TBatchRowStatus::Error;
  return n;
}

int TBatchRun::WarningCount() const {
  int n = 0;
  for (const TBatchRow& r : FRows) n += r.Status == TBatchRowStatus::Warning;
  return n;
}

std::string TBatchRun::TotalsText() const {
  return Messages.Get("MsgErrors") + std::to_string(ErrorCount()) + Messages.Get("MsgWarnings") +
         std::to_string(WarningCount()) + Messages.Get("MsgDoneCount") + std::to_string(DoneCount());
}

std::string GaugeCaptionOf(size_t done, size_t total) {
  if (total == 0) return " 0 %";
  const double percent = static_cast<double>(done) * 100 / static_cast<double>(total);
  // Rounds to a whole percent, with halves going to the even number in the default rounding mode:
  // 1 of 3 gives 33, 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38.
  return " " + std::to_string(static_cast<int>(std::nearbyint(percent))) + " %";
}

// A run that has ended shows 100 % even when it was stopped before its last row.
std::string TBatchRun::GaugeCaption() const { return FEnded ? " 100 %" : GaugeCaptionOf(FRows.size(), FInputs.size()); }

std::string TBatchRun::LogText() const {
  std::string text = "Morvane - Log File\r\n\r\n";
  for (const TBatchRow& r : FRows)
    text += std::to_string(r.Number) + " - " + r.Input + " - " + r.Output + " - " + r.Info + "\r\n";
  return text;
}

std::string TBatchRun::SaveLog(const std::string& fileName) const {
  // Any extension is kept, so "log.v2" stays as it is and only a name without one gets ".txt".
  const std::string name = fs::path(fileName).extension().empty() ? fileName + ".txt" : fileName;
  try {
    TAtomicFileStream file(name);
    const std::string text = LogText();
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Commit();
  } catch (const std::exception&) {
    return {};
  }
  return name;
}

// Goes by what is on disk now, so inputs that the run deleted drop out of the list.
std::vector<std::string> TBatchRun::RemainingInputs() const {
  std::vector<std::string> kept;
  for (const std::string& path : FInputs)
    if (Exists(path)) kept.push_back(path);
  return kept;
}

void TBatchRun::Stop() {
  FStop = true;
  { std::lock_guard<std::mutex> wake(FLock); }
  FChanged.notify_all();
}

size_t TBatchRun::RowWorkers() const {
  const bool text = FSettings.UseAdvanced() && FSettings.Advanced.Bool("ElGroupBox15_Checked");
  // The text setting forces a single worker; otherwise Workers decides, or the core count when it
  // is not positive.
  const size_t asked = text ? 1 : Workers > 0 ? static_cast<size_t>(Workers) : static_cast<size_t>(IEGetCoreCount());
  // No more workers than inputs, yet at least one: 8 cores with 3 inputs give 3, and an empty list
  // gives 1.
  return std::clamp<size_t>(asked, 1, std::max<size_t>(FInputs.size(), 1));
}

bool TBatchRun::MayNeedImagePlugins() const {
  const TFormValues& a = FSettings.Advanced;
  return OutputMayNeedImagePlugins(FSettings.OutputExtension()) ||
         std::any_of(FInputs.begin(), FInputs.end(), InputMayNeedImagePlugins) ||
         (FSettings.UseAdvanced() && a.Bool("ElGroupBox17_Checked") && InputMayNeedImagePlugins(a.Text("Edit49_Text")));
}

void TBatchRun::Run() {
  // The image plug-ins (their formats in and out, camera files through the
  // camera-raw library) are described by the decoder host, which loads their
  // libraries first: only for a run with a file they may serve.
  if (MayNeedImagePlugins()) RegisterImagePlugins();
  FEnded = false;
  FRows.clear();
  const TRunInputs inputs(FInputs);
  // Points to a local object, so it is valid only during the run; it is cleared below after the
  // workers have finished.
  FRunInputs = &inputs;
  const size_t workers = RowWorkers();
  {
    std::lock_guard<std::mutex> g(FLock);
    FNext = FFront = 0;
    FTaking = false;
    FUnderWay.clear();
    FWaiting.clear();
    FReports.clear();
    FPosted = FDelivered = 0;
    FWorkersLeft = static_cast<int>(workers);
    // With one worker there is no second thread to deliver: Post then calls the listeners itself.
    FDeliverInline = workers == 1;
    FListenerError = nullptr;
  }
  if (workers == 1) {
    ConvertRows();
  } else {
    TIEThreadPool pool;
    // The rows share the cores: each row's own passes use what is left.
    const int share = std::max(1, IEGetCoreCount() / static_cast<int>(workers));
    for (size_t w = 0; w < workers; ++w)
      if (!pool.TryAdd([this, share] {
            IESetThreadResampleWorkerLimit(share);
            ConvertRows();
          }))
        break;
    // Workers that could not be had (a process at its address-space limit
    // cannot have a thread) take no rows; without any, this thread does.
    const size_t started = pool.Count();
    if (started < workers) {
      std::lock_guard<std::mutex> g(FLock);
      // Deliver waits for this count to reach 0, so workers that never started have to be taken
      // off or it would wait for ever.
      FWorkersLeft -= static_cast<int>(workers - started);
      FDeliverInline = started == 0;
    }
    if (started == 0) ConvertRows();
    else Deliver();
    // The workers use inputs and the members of this object, so they must have ended before
    // FRunInputs is cleared and Run returns.
    pool.WaitAll();
  }
  FRunInputs = nullptr;
  FEnded = true;
  // Held back until here so that the state of the run is complete before the caller sees the
  // listener's exception.
  if (FListenerError) std::rethrow_exception(FListenerError);
}

void TBatchRun::ConvertRows() {
  // Signs the worker off however the loop is left, even by an exception; Deliver returns only when
  // the count is down to 0.
  struct TLeave {
    TBatchRun& Run;
    ~TLeave() {
      std::lock_guard<std::mutex> g(Run.FLock);
      --Run.FWorkersLeft;
      Run.FChanged.notify_all();
    }
  } leave{*this};
  while (std::unique_ptr<TRowJob> job = TakeRow()) {
    RunRow(*job);
    EndRow(std::move(job));
  }
}

// Works out names and claims without touching a file. An exception is kept in Failure instead of
// thrown, so the row still takes its turn and RunRow reports the reason.
std::unique_ptr<TBatchRun::TRowJob> TBatchRun::PlanRow(size_t index) const {
  auto job = std::make_unique<TRowJob>(index, FSettings.Options);
  job->Loader.ShrinkForChain(FSettings.UseAdvanced() ? &FSettings.Advanced : nullptr);
  TBatchRow& row = job->Row;
  row.Number = static_cast<int>(index) + 1;
  row.Input = FInputs[index];
  row.Info = "...";
  try {
    // Every row that starts takes a number, whatever its outcome.
    int64_t number = FSettings.Rename.IntOfText("Edit1_Text");
    if (FSettings.Panel.Bool("Rename_Checked"))
      number += static_cast<int64_t>(index) * FSettings.Rename.IntOfText("Edit2_Text");
    job->Folder = MakeOutputFolder(FSettings.Panel, row.Input);
    const std::string withExtension = WithoutExtension(row.Input) + FSettings.OutputExtension();
    row.Output = job->Folder + MakeOutputName(FSettings.Panel, FSettings.Rename, withExtension, number);
    // Pages to files: the output's name, the separator and a number.
    std::vector<std::string> pages;
    const std::string separator = FSettings.Advanced.Text("Edit9_Text");
    const bool pagesToFiles = FSettings.UseAdvanced() && FSettings.Advanced.Bool("mult2_Checked");
    // The page count is not known yet, so the claim is the common beginning of the page names,
    // such as "/out/scan_" for "/out/scan_1.png" and those after it.
    if (pagesToFiles) pages.push_back(WithoutExtension(row.Output) + separator);
    job->Claims = TRowClaims::Of({row.Input, row.Output}, pages);
    // A slash in the separator moves the page files into another folder than the output's, so the
    // row claims everything and runs alone.
    job->Claims.Everything = pagesToFiles && separator.find('/') != std::string::npos;
  } catch (const std::exception& e) {
    job->Failure = ExceptionReason(e);
  }
  return job;
}

std::unique_ptr<TBatchRun::TRowJob> TBatchRun::TakeRow() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [this] { return !FTaking; });  // rows start one at a time, in their order
  if (FStop || FNext >= FInputs.size()) return nullptr;
  // The waits below release FLock; this flag keeps other workers from planning the same row or
  // overtaking it meanwhile.
  FTaking = true;
  // Declared after lock and so destroyed before it: the flag is reset while FLock is still held,
  // on each way out.
  struct TTaken {
    TBatchRun& Run;
    ~TTaken() {
      Run.FTaking = false;
      Run.FChanged.notify_all();
    }
  } taken{*this};
  std::unique_ptr<TRowJob> job = PlanRow(FNext);
  // A row may start only when nothing it reads or writes is claimed by a row under way; otherwise
  // one could read a file that another is replacing.
  const auto clear = [this, &job] {
    for (const auto& [index, claims] : FUnderWay)
      if (claims.Overlaps(job->Claims)) return false;
    return true;
  };
  FChanged.wait(lock, [this, &clear] { return FStop || clear(); });
  if (FStop) return nullptr;
  // Moved on only after the wait, so a row given up because of a stop is not counted as started.
  ++FNext;
  FUnderWay.emplace(job->Index, job->Claims);
  // The error is not looked at here; RunRow tests whether the folder exists and fails the row if
  // not.
  std::error_code ec;
  if (!job->Folder.empty()) fs::create_directories(job->Folder, ec);
  Post({TReport::Start, job->Row, {}}, lock);
  const uint64_t start = FPosted;
  // Holds the worker until its start report has been delivered, so OnRowStart has returned before
  // the conversion begins. FPosted was read under the lock, so start is the number of this very
  // report or a later one.
  FChanged.wait(lock, [this, start] { return FDelivered >= start; });
  return job;
}

void TBatchRun::EndRow(std::unique_ptr<TRowJob> job) {
  std::unique_lock<std::mutex> lock(FLock);
  // Gives up the claims first, so that a row waiting in TakeRow can go on after the notification
  // below.
  FUnderWay.erase(job->Index);
  // Rows may end out of order. If rows 1 and 2 end while row 0 runs, both are stored; when row 0
  // ends, its result is posted, then the statuses and result of 1, then those of 2, and FFront
  // becomes 3.
  if (job->Index != FFront) {
    TRowReports& reports = FWaiting[job->Index];
    reports.Ended = true;
    reports.Row = std::move(job->Row);
  } else {
    Post({TReport::Done, std::move(job->Row), {}}, lock);
    ++FFront;
    // The rows after it take their turn: what they reported so far, and
    // their ends.
    for (auto next = FWaiting.find(FFront); next != FWaiting.end(); next = FWaiting.find(FFront)) {
      TRowReports reports = std::move(next->second);
      // Removed before its texts are posted: from now on this row is the front one and its
      // statuses go out directly.
      FWaiting.erase(next);
      for (std::string& text : reports.Statuses) Post({TReport::Status, {}, std::move(text)}, lock);
      // This row is still being converted; it stays at the front and its own EndRow carries on
      // from here.
      if (!reports.Ended) break;
      Post({TReport::Done, std::move(reports.Row), {}}, lock);
      ++FFront;
    }
  }
  FChanged.notify_all();
}

// Must be called with lock held. In inline mode the lock is released while the listeners run, so
// callers cannot count on guarded state staying unchanged across the call.
void TBatchRun::Post(TReport report, std::unique_lock<std::mutex>& lock) {
  FReports.push_back(std::move(report));
  ++FPosted;
  if (FDeliverInline) {
    // Deliver takes FLock itself, and the mutex is not recursive.
    lock.unlock();
    Deliver();
    lock.lock();
  } else {
    FChanged.notify_all();
  }
}

void TBatchRun::Deliver() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // Woken by a new report or by the last worker leaving. The queue is checked again afterwards,
    // so reports posted just before the end are still delivered.
    if (!FDeliverInline) FChanged.wait(lock, [this] { return !FReports.empty() || FWorkersLeft == 0; });
    if (FReports.empty()) return;
    TReport report = std::move(FReports.front());
    FReports.pop_front();
    // After a listener has thrown, the remaining reports are taken off the queue without effect:
    // no listener is called and no row is added to FRows.
    const bool listen = !FListenerError;
    // The listeners run without the lock, so the workers go on meanwhile and a listener may call
    // Stop.
    lock.unlock();
    try {
      if (listen) switch (report.Kind) {
          case TReport::Start:
            if (OnRowStart) OnRowStart(report.Row);
            break;
          case TReport::Status:
            if (OnStatus) OnStatus(report.Text);
            break;
          case TReport::Done:
            // Added before the call, because the listener is given the row's index in FRows.
            FRows.push_back(std::move(report.Row));
            if (OnRowDone) OnRowDone(FRows.size() - 1);
            break;
        }
    } catch (...) {
      // Raised by Run once the rows under way have ended.
      FListenerError = std::current_exception();
      Stop();
    }
    lock.lock();
    // Counted even when the listener threw or was skipped; a worker in TakeRow waits for this
    // number.
    ++FDelivered;
    FChanged.notify_all();
  }
}

// The whole work of one row, on its worker, beside the other rows under way:
// what a row holds for its length begins here.
void TBatchRun::RunRow(TRowJob& job) {
  TBatchRow& row = job.Row;
  try {
    // The rows under way book their large pictures against one another.
    TIELargePictureScope largePictures;
    // Called on the worker thread, unlike the other listeners, which go through Deliver.
    if (OnRowWork) OnRowWork(row);
    // Drops the "..." set by PlanRow. An empty Info later means that no page has left a message
    // yet.
    row.Info.clear();
    struct stat st;
    if (!job.Failure.empty()) {
      // Tested first, since a row that could not be planned may have no folder or output name.
      Fail(row, job.Failure);
    } else if (::stat(row.Input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Fail(row, "can not find input file");
    } else if (std::error_code ec; job.Folder.empty() || !fs::is_directory(job.Folder, ec)) {
      Fail(row, "can not create output folder");
    } else {
      switch (job.Loader.ChoosePageMode(row.Input, FSettings)) {
        case bpmSingle: SingleImage(job); break;
        case bpmPagesToFiles: PagesToFiles(job); break;
        case bpmMultiPage: MultiPage(job); break;
      }
    }
  } catch (const std::exception& e) {
    Fail(row, ExceptionReason(e));
  } catch (...) {
    Fail(row, "an unexpected failure");
  }
}

// Loads page of source, which may be a copy of the input; the status still names the input. On
// false the row has already been failed, so callers just return.
bool TBatchRun::LoadImage(TRowJob& job, TIEImageIO& io, const std::string& source, int page) {
  TBatchRow& row = job.Row;
  Status(job, Messages.Get("MsgLoading") + row.Input +
         (page > 0 ? Messages.Get("MsgFrame") + std::to_string(page) + "]" : std::string()));
  std::string error;
  if (job.Loader.Load(io, source, page, error)) {
    // Converted all the same; the row tells what was lost.
    if (!job.Loader.DamageNote().empty()) Warn(row, job.Loader.DamageNote());
    return true;
  }
  Fail(row, source + ": " + error);  // the row's error names the file it could not read
  return false;
}

void TBatchRun::Transform(TRowJob& job, TIEImageIO& io, const std::string& path) {
  TBatchRow& row = job.Row;
  if (!FSettings.UseAdvanced()) return;
  Status(job, Messages.Get("MsgAddingEffects") + path);
  TIEImageProc proc(TIEImageProc::NoUndo);
  // The picture is moved, not copied, so io has none while the chain runs. It is moved back on
  // both ways out, since the caller saves from io.
  io.WorkingBitmap()->MoveContentTo(*proc.GetBitmap());
  TChainContext context{row.Input, row.Output, &io.Params, MaskFolder, WatermarkFont};
  try {
    RunTransformChain(proc, FSettings.Advanced, context);
  } catch (...) {
    proc.GetBitmap()->MoveContentTo(*io.WorkingBitmap());
    throw;
  }
  proc.GetBitmap()->MoveContentTo(*io.WorkingBitmap());
}

// Relies on the load before it: the input's date comes from the job's Loader. On false the row has
// already been failed.
bool TBatchRun::SaveImage(TRowJob& job, TIEImageIO& io, const std::string& path, bool append) {
  TBatchRow& row = job.Row;
  Status(job, Messages.Get("MsgSaving") + path);
  std::string error;
  if (SaveBatchImage(io, path, append, FSettings, job.Loader.InputFileDate(), error)) return true;
  Fail(row, error);
  return false;
}

bool TBatchRun::ReplacesUnreadInput(TBatchRow& row, const std::string& output) {
  // The index is Number - 1, as set in PlanRow. Only later rows matter, because the earlier ones
  // have read their input by then.
  const std::string later = FRunInputs ? FRunInputs->LaterInputReplacedBy(output, static_cast<size_t>(row.Number - 1))
                                       : std::string();
  if (later.empty()) return false;
  Fail(row, "the output is the input " + later + " of a later row, not yet converted");
  return true;
}

void TBatchRun::DeleteInput(const TBatchRow& row, const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs)
    if (SameFile(row.Input, output)) return;
  std::error_code ec;
  fs::remove(row.Input, ec);
}

void TBatchRun::SingleImage(TRowJob& job) {
  TBatchRow& row = job.Row;
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  if (Exists(row.Output) && !overwrite) {
    Warn(row, Messages.Get("MsgExistsSkip"));
    return;
  }
  // These refusals come before the load, so a refused row writes nothing.
  if (ReplacesUnreadInput(row, row.Output)) return;
  if (const int pages = PagesLostOnItself(row.Input, row.Output)) {
    Fail(row, "the output is the input itself, and its " + std::to_string(pages) + " pages would be replaced by one");
    return;
  }
  TIEImageIO io;
  if (!LoadImage(job, io, row.Input, -1)) return;
  // Noted only after a successful load: a row that fails to load overwrites nothing.
  if (Exists(row.Output)) Warn(row, Messages.Get("MsgExistsOverwrite"));
  Transform(job, io, row.Output);
  if (!SaveImage(job, io, row.Output, false)) return;
  // A warning from the load or the overwrite stays; only a row without one gets the done text.
  if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  const TFormValues& a = FSettings.Advanced;
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") &&
      (a.Bool("RadioButton1_Checked") || (a.Bool("RadioButton2_Checked") && Done(row))))
    DeleteInput(row, {row.Output});
}

void TBatchRun::PagesToFiles(TRowJob& job) {
  TBatchRow& row = job.Row;
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  const int pages = job.Loader.CountInputPages(row.Input);
  if (pages <= 0) {
    Fail(row, "the pages of the input file cannot be counted");
    return;
  }
  const std::string base = WithoutExtension(row.Output), ext = ExtensionOf(row.Output);
  const std::string separator = FSettings.Advanced.Text("Edit9_Text");
  std::vector<std::string> pagePaths;
  bool replacesInput = false;
  // Goes through all the names before the first page is written, so a refusal leaves no pages
  // behind. With base "/out/scan", separator "_" and ".png", page 2 is "/out/scan_2.png".
  for (int p = 1; p <= pages; ++p) {
    pagePaths.push_back(base + separator + std::to_string(p) + ext);
    replacesInput = replacesInput || SameFile(pagePaths.back(), row.Input);
    if (ReplacesUnreadInput(row, pagePaths.back())) return;
  }
  std::unique_ptr<TSourceCopy> copy;
  if (replacesInput) {
    // One of the pages will replace the input, so all the pages are read from a copy instead;
    // otherwise those after it would come from the replaced file.
    copy = std::make_unique<TSourceCopy>(row.Input);
    if (copy->Path().empty()) {
      Fail(row, "the input file cannot be copied before it is replaced");
      return;
    }
  }
  const std::string& source = copy ? copy->Path() : row.Input;
  bool warned = false;
  for (int p = 1; p <= pages; ++p) {
    const std::string& pagePath = pagePaths[static_cast<size_t>(p) - 1];
    if (FStop) {
      // Sets the error status; the text is then replaced by the plain abort message. Pages already
      // written stay.
      Fail(row, "");
      row.Info = Messages.Get("MsgAborted");
      return;
    }
    if (Exists(pagePath) && !overwrite) {
      row.Info = Messages.Get("MsgExistsSkip");
      // Kept apart from Status and applied after the loop, so one skipped or overwritten page
      // marks the whole row.
      warned = true;
      continue;
    }
    TIEImageIO io;
    if (!LoadImage(job, io, source, p)) return;
    if (Exists(pagePath)) {
      row.Info = Messages.Get("MsgExistsOverwrite");
      warned = true;
    }
    Transform(job, io, pagePath);
    if (!SaveImage(job, io, pagePath, false)) return;
    if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  }
  if (warned) row.Status = TBatchRowStatus::Warning;
  const TFormValues& a = FSettings.Advanced;
  // A skipped or overwritten page changes Info, so Done is false and the input is kept.
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") && a.Bool("RadioButton2_Checked") && Done(row))
    DeleteInput(row, pagePaths);
}

void TBatchRun::MultiPage(TRowJob& job) {
  TBatchRow& row = job.Row;
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  // Taken once, before anything is written; after the first page the file would exist because of
  // this row itself.
  const bool existed = Exists(row.Output);
  if (existed && !overwrite) {
    Warn(row, Messages.Get("MsgExistsSkip"));
    return;
  }
  if (ReplacesUnreadInput(row, row.Output)) return;
  // The pages are written beside an existing output and renamed over it.
  if (const std::string refusal = ReplaceRefusal(row.Output); !refusal.empty()) {
    Fail(row, refusal);
    return;
  }
  // An output that is the input itself is written beside it and replaces
  // it only after the last page was read.
  const bool replacesInput = existed && SameFile(row.Output, row.Input);
  // Pages are read one by one while the output grows, so writing straight onto the input would
  // destroy the pages not yet read.
  const std::string target = replacesInput ? TemporaryBeside(row.Output) : row.Output;
  // Removes the temporary file on each way out except after a successful rename. Path is empty
  // when the output is written directly, and then nothing is removed.
  struct TTargetGuard {
    std::string Path;
    bool Keep = false;
    ~TTargetGuard() {
      std::error_code ec;
      if (!Keep && !Path.empty()) fs::remove(Path, ec);
    }
  } temporary{replacesInput ? target : std::string()};

  const bool pdf = FSettings.OutputTypeIndex() == BatchOutputPDF;
  if (existed) Warn(row, Messages.Get("MsgExistsOverwrite"));
  const int pages = job.Loader.CountInputPages(row.Input);
  if (pages <= 0) {
    Fail(row, "the pages of the input file cannot be counted");
    return;
  }
  std::unique_ptr<TIEImageIO> document;
  if (pdf) {
    document = std::make_unique<TIEImageIO>();
    document->CreatePDFFile(target);
    if (document->Aborting) {
      Fail(row, "the document cannot be created");
      return;
    }
  }
  // The document is finished whatever way the row ends.
  struct TDocumentGuard {
    TIEImageIO* IO;
    ~TDocumentGuard() {
      if (IO) IO->ClosePDFFile();
    }
  } documentGuard{document.get()};

  for (int p = 1; p <= pages; ++p) {
    if (FStop) {
      Fail(row, "");
      row.Info = Messages.Get("MsgAborted");
      return;
    }
    TIEImageIO pageIO;
    // A PDF collects all its pages in one I/O object that stays open; other formats use a fresh
    // object for each page and append to the file.
    TIEImageIO& io = pdf ? *document : pageIO;
    if (!LoadImage(job, io, row.Input, p)) return;
    Transform(job, io, row.Output);
    Status(job, Messages.Get("MsgSaving") + row.Output);
    if (pdf) {
      // Set again for each page, because Load puts the object's parameters back to their defaults.
      SetBatchSaveParams(io, ".pdf", FSettings);
      io.SaveToPDF();
      if (io.Aborting) {
        Fail(row, "the page could not be added to the document");
        return;
      }
    } else if (!SaveImage(job, io, target, p > 1)) {
      return;
    }
    if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  }
  // Closed here and not left to the guard, because the file must be complete before the rename
  // below. Clearing the pointer keeps the guard from closing it a second time.
  documentGuard.IO = nullptr;
  if (document) document->ClosePDFFile();
  if (replacesInput) {
    std::error_code ec;
    fs::rename(target, row.Output, ec);
    if (ec) {
      // The input is still whole at this point, and the guard removes the temporary file.
      Fail(row, "the output could not replace the input file: " + ec.message());
      return;
    }
    temporary.Keep = true;
  }
  const TFormValues& a = FSettings.Advanced;
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") && a.Bool("RadioButton2_Checked") && Done(row))
    DeleteInput(row, {row.Output});
}
