#include "ieimage/bitmap/iesizeguard.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "ieimage/core/ieutils.h"
#include "platform/sysinfo.h"

namespace {

std::atomic<int64_t> gImageMemoryLimit{0};

// The bookings of the scopes that hold large pictures, the memory they share
// (measured when none was booked), and each thread's scope.
std::mutex gBookingLock;
std::condition_variable gBookingEnded;
int64_t gBooked = 0;
int64_t gBookable = 0;
thread_local TIELargePictureScope* gScope = nullptr;

// Pages of /proc/self/statm: the whole address space (field 1) and the data
// segment with the private mappings (field 6); -1 when unreadable.
void StatmPages(int64_t& addressSpace, int64_t& data) {
  addressSpace = data = -1;
  std::ifstream statm("/proc/self/statm");
  int64_t size, resident, shared, text, library, dataPages;
  if (statm >> size >> resident >> shared >> text >> library >> dataPages) {
    addressSpace = size;
    data = dataPages;
  }
}

// What a soft limit leaves beside usedPages; INT64_MAX without a limit.
int64_t LimitLeft(int resource, int64_t usedPages) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  const int64_t soft = limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
  if (usedPages < 0) return soft;
  const int64_t used = usedPages * ::sysconf(_SC_PAGESIZE);
  return soft > used ? soft - used : 0;
}

std::string Megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

int64_t IEImageBytes(int64_t width, int64_t height, int bitsPerPixel) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX || bitsPerPixel < 1 || bitsPerPixel > 128)
    return -1;
  const int64_t row = IEBitmapRowLen(width, bitsPerPixel, 32);
  if (row <= 0 || row > INT64_MAX / height) return -1;
  return row * height;
}

int64_t IEImageMemoryLeft() {
  if (const int64_t fixed = gImageMemoryLimit.load(); fixed > 0) return fixed;
  int64_t left = SysAvailableMemory();
  int64_t addressSpace, data;
  StatmPages(addressSpace, data);
  left = std::min(left, LimitLeft(RLIMIT_AS, addressSpace));
  left = std::min(left, LimitLeft(RLIMIT_DATA, data));
  return std::max<int64_t>(left, 0);
}

void IESetImageMemoryLimit(int64_t bytes) { gImageMemoryLimit = std::max<int64_t>(bytes, 0); }

bool IEImageSizeFits(int64_t width, int64_t height, int bitsPerPixel, int64_t extraBytes) {
  const int64_t bytes = IEImageBytes(width, height, bitsPerPixel);
  if (bytes < 0 || extraBytes < 0 || bytes > INT64_MAX - extraBytes) return false;
  return bytes + extraBytes <= IEImageMemoryLeft();
}

TIELargePictureScope::TIELargePictureScope() : FOuter(gScope) { gScope = this; }

TIELargePictureScope::~TIELargePictureScope() {
  if (FBooked > 0) {
    std::lock_guard<std::mutex> lock(gBookingLock);
    gBooked -= FBooked;
    gBookingEnded.notify_all();
  }
  gScope = FOuter;
}

void TIELargePictureScope::Book(int64_t bytes) {
  std::unique_lock<std::mutex> lock(gBookingLock);
  if (bytes <= FBooked) return;
  int64_t own = 0;  // of this thread's scopes
  for (const TIELargePictureScope* s = this; s; s = s->FOuter) own += s->FBooked;
  for (;;) {
    if (gBooked == 0) gBookable = IEImageMemoryLeft();
    // What cannot fit even alone is not booked: the caller refuses it at once.
    if (bytes > gBookable) return;
    const int64_t others = gBooked - own;
    // A thread that holds a booking goes on: two such threads waiting for
    // each other would wait for ever. It is weighed as usual.
    if (others == 0 || own > 0 || bytes <= gBookable - others) break;
    gBookingEnded.wait(lock);
  }
  gBooked += bytes - FBooked;
  FBooked = bytes;
}

void IERequireImageSize(int64_t width, int64_t height, int bitsPerPixel, int64_t extraBytes) {
  const int64_t asked = IEImageBytes(width, height, bitsPerPixel);
  if (gScope && asked >= 0 && extraBytes >= 0 && asked <= INT64_MAX - extraBytes &&
      asked + extraBytes >= IELargePictureBytes)
    gScope->Book(asked + extraBytes);
  if (IEImageSizeFits(width, height, bitsPerPixel, extraBytes)) return;
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  const int64_t bytes = IEImageBytes(width, height, bitsPerPixel);
  if (bytes < 0 || extraBytes < 0 || bytes > INT64_MAX - extraBytes)
    throw EImageTooLarge("a picture of " + size + " is beyond what can be held");
  throw EImageTooLarge("a picture of " + size + " needs " + Megabytes(bytes + extraBytes) + ", more than the " +
                       Megabytes(IEImageMemoryLeft()) + " this process can still use");
}
