#pragma once
// A named pipe made for a test, watched for readers: whoever opens it to
// read is found (the pipe is then opened for writing and closed again, so
// that a reader waiting on it ends rather than hangs the test).
//
//   TPipeWatch pipe(dir.File("z_fifo.png"));  ...  EXPECT_FALSE(pipe.Opened());
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class TPipeWatch {
public:
  explicit TPipeWatch(std::string path) : FPath(std::move(path)) {
    FMade = ::mkfifo(FPath.c_str(), 0644) == 0;
    if (FMade) FWatch = std::thread([this] { Watch(); });
  }
  ~TPipeWatch() {
    FStop = true;
    if (FWatch.joinable()) FWatch.join();
  }
  TPipeWatch(const TPipeWatch&) = delete;
  TPipeWatch& operator=(const TPipeWatch&) = delete;

  bool Made() const { return FMade; }
  // Someone opened the pipe to read while it was watched.
  bool Opened() const { return FOpened; }

private:
  void Watch() {
    while (!FStop) {
      // Opening the writing end without waiting succeeds only while a
      // reader has the pipe open.
      const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        FOpened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::string FPath;
  bool FMade = false;
  std::atomic<bool> FStop{false}, FOpened{false};
  std::thread FWatch;
};
