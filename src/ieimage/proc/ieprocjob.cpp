/*
 * Runs one piece of work on its own thread and turns however it ends, by return, by EIEJobStopped
 * or by another exception, into one outcome.
 */
#include "ieimage/proc/ieprocjob.h"

#include <algorithm>
#include <exception>


TIEProcJob::TIEProcJob(TWork work, std::function<void()> onFinished) {
  FThread = std::thread([this, work = std::move(work), onFinished = std::move(onFinished)]() mutable {
    Run(std::move(work), std::move(onFinished));
  });
}

TIEProcJob::~TIEProcJob() {
  // The thread uses this object's members, so it must end before they are destroyed.
  Stop();
  if (FThread.joinable()) FThread.join();
}

void TIEProcJob::Report(int percent) {
  FPercent = std::clamp(percent, 0, 100);
  if (FStop) throw EIEJobStopped{};
}

void TIEProcJob::Run(TWork work, std::function<void()> onFinished) {
  TOutcome outcome = jobDone;
  try {
    work([this](TObject*, int percent) { Report(percent); });
    if (FStop) outcome = jobStopped;  // a routine without reports ran to its end
  } catch (const EIEJobStopped&) {
    outcome = jobStopped;
  } catch (const std::exception& e) {
    const std::lock_guard<std::mutex> lock(FErrorLock);
    FError = e.what();
    outcome = jobFailed;
  } catch (...) {
    const std::lock_guard<std::mutex> lock(FErrorLock);
    FError = "unknown error";
    outcome = jobFailed;
  }
  if (outcome == jobDone) FPercent = 100;
  // Set after the percent and the error text, so a caller that sees a final outcome finds both
  // ready, and before onFinished, which can then read it.
  FOutcome = outcome;
  if (onFinished) onFinished();
}

TIEProcJob::TOutcome TIEProcJob::Wait() {
  if (FThread.joinable()) FThread.join();
  return FOutcome;
}

std::string TIEProcJob::Error() const {
  const std::lock_guard<std::mutex> lock(FErrorLock);
  return FError;
}
