#pragma once
// A processing job on a thread of its own, for callers that must not wait
// for it (a window). The job is handed a progress callback: it publishes the
// percent for the caller to read, and once Stop was asked it ends the job by
// raising EIEJobStopped out of the operation at its next report (the
// processing routines hold their memory in owning objects, so nothing leaks
// on the way out). The caller polls Finished, or is told by onFinished, and
// then takes the outcome; no part of the job touches the caller's objects.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/object.h"

// Raised by the progress callback of a job asked to stop.
struct EIEJobStopped {};

class TIEProcJob {
public:
  enum TOutcome { jobRunning, jobDone, jobStopped, jobFailed };
  using TWork = std::function<void(const TIEProgressEvent& progress)>;

  // Starts work. onFinished (may be empty) runs on the job's thread after the
  // work ended, whatever the outcome.
  explicit TIEProcJob(TWork work, std::function<void()> onFinished = {});
  // Asks the job to stop and waits for its thread.
  ~TIEProcJob();
  TIEProcJob(const TIEProcJob&) = delete;
  TIEProcJob& operator=(const TIEProcJob&) = delete;

  // The job ends at its next progress report (a routine without reports
  // runs to its end, and its result counts as stopped).
  void Stop() { FStop = true; }
  bool StopRequested() const { return FStop; }
  // The last percent reported, 0..100.
  int Percent() const { return FPercent; }
  TOutcome Outcome() const { return FOutcome; }
  bool Finished() const { return FOutcome != jobRunning; }
  TOutcome Wait();
  // The message of the failure (jobFailed).
  std::string Error() const;
  // The callback handed to the work, for a part of it that another thread
  // runs (worker bands): it stops it as well.
  void Report(int percent);

private:
  void Run(TWork work, std::function<void()> onFinished);

  std::atomic<bool> FStop{false};
  std::atomic<int> FPercent{0};
  std::atomic<TOutcome> FOutcome{jobRunning};
  mutable std::mutex FErrorLock;
  std::string FError;
  std::thread FThread;
};
