// The guard of asked-for picture sizes: the bytes a picture needs, the
// memory the process can still use (its own limits included) and the refusal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ieimage/bitmap/iesizeguard.h"
#include "peakmemory.h"

namespace bitmap_sizeguard_test {

namespace {

struct LimitReset {
  ~LimitReset() { IESetImageMemoryLimit(0); }
};

}  // namespace

TEST(ImageSizeGuard, BytesOfAPicture) {
  struct Case {
    int64_t Width, Height;
    int Bits;
    int64_t Bytes;
  } cases[] = {
      {10, 33, 24, 32 * 33},         // rows of 30 bytes take 32
      {33, 2, 1, 8 * 2},             // 33 bits take two 32-bit words a row
      {32000, 24000, 24, 96000LL * 24000},
      {0, 5, 24, -1},                {5, -1, 24, -1},
      {int64_t{INT32_MAX} + 1, 1, 8, -1},
      {INT32_MAX, 1000000, 48, (((int64_t{INT32_MAX} * 48 + 31) >> 5) << 2) * 1000000},
      {INT32_MAX, INT32_MAX, 48, -1},  // beyond 64 bits
      {5, 5, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEImageBytes(c.Width, c.Height, c.Bits), c.Bytes) << c.Width << " x " << c.Height << " x " << c.Bits;
}

TEST(ImageSizeGuard, RefusesWhatDoesNotFitWithItsSize) {
  LimitReset reset;
  IESetImageMemoryLimit(1000);
  EXPECT_EQ(IEImageMemoryLeft(), 1000);
  EXPECT_TRUE(IEImageSizeFits(10, 31, 24));           // 992 bytes
  EXPECT_FALSE(IEImageSizeFits(10, 32, 24));          // 1024
  EXPECT_FALSE(IEImageSizeFits(10, 31, 24, 9));       // and 9 bytes beside it
  EXPECT_FALSE(IEImageSizeFits(INT32_MAX, INT32_MAX, 48));
  EXPECT_FALSE(IEImageSizeFits(0, 10, 24));
  EXPECT_NO_THROW(IERequireImageSize(10, 31, 24));
  try {
    IERequireImageSize(99999, 99999, 24);
    ADD_FAILURE() << "not refused";
  } catch (const EImageTooLarge& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("99999 x 99999 pixels needs 28610 MB"), std::string::npos) << message;
  }
  EXPECT_THROW(IERequireImageSize(INT32_MAX, INT32_MAX, 48), EImageTooLarge);
  // Without a fixed figure: what the machine has, never below 0.
  IESetImageMemoryLimit(0);
  EXPECT_GT(IEImageMemoryLeft(), 0);
}

// The process's own limits on address space and data count, less what it
// uses of them (run in a child process, whose limits can be lowered).
TEST(ImageSizeGuard, TheProcessesOwnLimitsCount) {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
    std::string result;
    const TPeakMemory run = MeasurePeakMemory(
        [resource] {
          const int64_t used = ProcStatusBytes(resource == RLIMIT_AS ? "VmSize" : "VmData");
          rlimit limit{};
          getrlimit(resource, &limit);
          limit.rlim_cur = static_cast<rlim_t>(used + (int64_t{64} << 20));
          if (setrlimit(resource, &limit) != 0) return std::string("no limit");
          const int64_t left = IEImageMemoryLeft();
          const bool small = IEImageSizeFits(1000, 1000, 24), large = IEImageSizeFits(10000, 10000, 24);
          return std::to_string(left >> 20) + " " + std::to_string(small) + std::to_string(large);
        },
        &result);
    ASSERT_TRUE(run.Ran);
    if (result == "no limit") GTEST_SKIP() << "the limit cannot be lowered here";
    // About the 64 MB above what the child used when it asked (a few pages
    // may have been mapped in between).
    const int megabytes = std::stoi(result);
    EXPECT_GE(megabytes, 48) << result;
    EXPECT_LE(megabytes, 64) << result;
    EXPECT_EQ(result.substr(result.find(' ') + 1), "10");  // 3 MB fits, 300 MB does not
  }
}

// Scopes on several threads (files converted at once) book their large
// pictures against the memory left while none was booked: one that fits
// beside the others' bookings goes on at once, one that does not waits for
// them to end, and one that does not fit even alone is refused at once.
TEST(ImageSizeGuard, ScopesAtOnceBookTheirLargePictures) {
  LimitReset reset;
  IESetImageMemoryLimit(int64_t{180} << 20);
  // 24-bit squares of 100 and 70 MB, both above IELargePictureBytes.
  const int64_t side100 = 5774, side70 = 4830;
  for (const int64_t second : {side70, side100}) {
    SCOPED_TRACE(second == side70 ? "fits beside" : "waits");
    std::mutex lock;
    std::condition_variable changed;
    bool admitted = false, firstEnded = false, admittedAfterEnd = false;
    std::thread other;
    {
      TIELargePictureScope first;
      IERequireImageSize(side100, side100, 24);
      other = std::thread([&] {
        TIELargePictureScope scope;
        IERequireImageSize(second, second, 24);
        std::lock_guard<std::mutex> g(lock);
        admitted = true;
        admittedAfterEnd = firstEnded;
        changed.notify_all();
      });
      // The booking that fits is admitted while the first one holds; the
      // other is given a moment to show that it is not.
      std::unique_lock<std::mutex> g(lock);
      const std::chrono::milliseconds wait(second == side70 ? 300000 : 300);
      changed.wait_for(g, wait, [&] { return admitted; });
      EXPECT_EQ(admitted, second == side70);
      firstEnded = true;
    }
    other.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(admittedAfterEnd, second == side100);
  }
  TIELargePictureScope alone;
  EXPECT_THROW(IERequireImageSize(9000, 9000, 24), EImageTooLarge);  // 243 MB
}

// While another scope holds its booking, a thread never waits when it holds
// a booking of its own and asks for more (two such threads would wait for
// each other for ever), nor when it asks for more than all the bookable
// memory (refused at once, not after the others end).
TEST(ImageSizeGuard, ScopesThatCannotBeHelpedByWaitingGoOn) {
  LimitReset reset;
  IESetImageMemoryLimit(int64_t{180} << 20);
  const int64_t side100 = 5774, side70 = 4830, side243 = 9000;  // 24-bit squares of so many MB
  struct Case {
    const char* Name;
    std::vector<int64_t> Sides;  // the thread's requests in turn
    bool Refused;                // its last request
  } cases[] = {{"grows its booking", {side70, side100}, false}, {"asks more than all", {side243}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mutex lock;
    std::condition_variable changed;
    bool done = false, refused = false;
    std::thread other;
    {
      TIELargePictureScope first;
      IERequireImageSize(side100, side100, 24);
      other = std::thread([&] {
        TIELargePictureScope scope;
        bool thrown = false;
        try {
          for (const int64_t side : c.Sides) IERequireImageSize(side, side, 24);
        } catch (const EImageTooLarge&) {
          thrown = true;
        }
        std::lock_guard<std::mutex> g(lock);
        done = true;
        refused = thrown;
        changed.notify_all();
      });
      std::unique_lock<std::mutex> g(lock);
      EXPECT_TRUE(changed.wait_for(g, std::chrono::minutes(5), [&] { return done; }));
    }
    other.join();
    EXPECT_EQ(refused, c.Refused);
  }
}

}  // namespace bitmap_sizeguard_test
