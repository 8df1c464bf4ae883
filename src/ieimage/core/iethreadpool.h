#pragma once
// Worker threads that start as they are added and are waited for together.
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class TIEThreadPool {
public:
  TIEThreadPool() = default;
  ~TIEThreadPool();  // waits for every worker
  TIEThreadPool(const TIEThreadPool&) = delete;
  TIEThreadPool& operator=(const TIEThreadPool&) = delete;

  // Starts a worker that runs job; std::system_error when no thread can be
  // had (the job is not run).
  void Add(std::function<void()> job);
  // The same, false instead when no thread can be had (a process near its
  // address-space limit cannot reserve another stack): the caller runs what
  // is left itself.
  bool TryAdd(std::function<void()> job);
  // Starts a worker that runs job, or runs it here when no thread can be
  // had: for jobs that wait for no other.
  void AddOrRun(std::function<void()> job);
  // Waits for the workers in the order they were added and empties the pool.
  // When a job raised, the first such exception is raised here after all ended.
  void WaitAll();
  size_t Count() const { return FThreads.size(); }

private:
  struct Worker {
    std::thread thread;
    std::exception_ptr error;
  };
  std::vector<std::unique_ptr<Worker>> FThreads;
};
