#include "iethreadpool.h"

#include <system_error>

TIEThreadPool::~TIEThreadPool() {
  try {
    WaitAll();
  } catch (...) {
    // A job's exception has nowhere to go from a destructor.
  }
}

void TIEThreadPool::Add(std::function<void()> job) {
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  FThreads.push_back(std::move(worker));
  try {
    w->thread = std::thread([w, job = std::move(job)] {
      try {
        job();
      } catch (...) {
        w->error = std::current_exception();
      }
    });
  } catch (...) {
    FThreads.pop_back();  // no thread could be started
    throw;
  }
}

bool TIEThreadPool::TryAdd(std::function<void()> job) {
  try {
    Add(std::move(job));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void TIEThreadPool::AddOrRun(std::function<void()> job) {
  // A copy for here: a failed start has consumed the argument.
  std::function<void()> here = job;
  if (!TryAdd(std::move(job))) here();
}

void TIEThreadPool::WaitAll() {
  std::exception_ptr first;
  for (auto& w : FThreads) {
    w->thread.join();
    if (!first) first = w->error;
  }
  FThreads.clear();
  if (first) std::rethrow_exception(first);
}
