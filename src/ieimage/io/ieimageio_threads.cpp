// Background work of the I/O object: a member handed to a worker thread runs
// there again, sees that it is inside one of its object's workers and does
// the work itself.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ieimage/io/ieimageio.h"

struct TIEImageIO::TWorkers {
  std::mutex Lock;
  std::condition_variable AllDone;
  int Running = 0;                       // workers started and not yet finished
  std::vector<std::thread::id> Threads;  // the ids of those that have begun
};

bool TIEImageIO::IsInsideWorkerThread() {
  if (!FWorkers) return false;
  std::lock_guard<std::mutex> guard(FWorkers->Lock);
  const auto& ids = FWorkers->Threads;
  return std::find(ids.begin(), ids.end(), std::this_thread::get_id()) != ids.end();
}

void TIEImageIO::WaitThreads(bool setAbort) {
  if (!FWorkers) return;
  std::unique_lock<std::mutex> lock(FWorkers->Lock);
  if (setAbort) Aborting = true;
  FWorkers->AllDone.wait(lock, [&] { return FWorkers->Running == 0; });
}

bool TIEImageIO::HandToWorker(std::function<void()> call) {
  if (OwnsBitmap() || !WorkInThreads || IsInsideWorkerThread()) return false;
  if (!FWorkers) FWorkers = std::make_shared<TWorkers>();
  std::shared_ptr<TWorkers> workers = FWorkers;
  {
    std::lock_guard<std::mutex> guard(workers->Lock);
    ++workers->Running;
  }
  auto body = [this, workers, call = std::move(call)] {
    {
      std::lock_guard<std::mutex> guard(workers->Lock);
      workers->Threads.push_back(std::this_thread::get_id());
    }
    try {
      call();
    } catch (...) {  // nobody waits for a result: the outcome is Aborting
      Aborting = true;
    }
    std::lock_guard<std::mutex> guard(workers->Lock);
    auto& ids = workers->Threads;
    ids.erase(std::find(ids.begin(), ids.end(), std::this_thread::get_id()));
    if (--workers->Running == 0) workers->AllDone.notify_all();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (...) {
    std::lock_guard<std::mutex> guard(workers->Lock);
    --workers->Running;
    throw;
  }
  return true;
}
