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

  // Starts a worker that runs job.
  void Add(std::function<void()> job);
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
