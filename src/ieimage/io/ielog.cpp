/*
 * Appends one timestamped line per call to the file IELogFileName names, opening and closing it
 * each time under a lock that keeps threads' lines apart.
 */
#include "ieimage/io/ielog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

std::string IELogFileName;

void IELogWrite(const std::string& message) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  if (IELogFileName.empty()) return;
  FILE* f = std::fopen(IELogFileName.c_str(), "a");
  if (!f) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%x %X", &local);
  std::fprintf(f, "%s : %s\n", stamp, message.c_str());
  std::fclose(f);
}
