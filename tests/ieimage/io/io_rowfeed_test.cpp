// Rows handed between threads: a waiter wakes once its target is reached or
// the count ended, never sleeps past either, and learns which of the two.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ierowfeed.h"

namespace io_rowfeed_test {

// A writer raising the count one by one to its end (or stopping short)
// against a waiter asking for targets in steps: every wait answers as the
// count stands, many rounds over (a lost wake-up hangs the test).
TEST(IERowCount, WaitsEndAtTheTargetOrAtTheEnd) {
  for (const uint32_t last : {0u, 1u, 50u, 999u}) {
    for (int round = 0; round < 20; ++round) {
      TIERowCount count;
      std::thread writer([&] {
        for (uint32_t n = 1; n <= last; ++n) count.Publish(n);
        count.End();
      });
      uint32_t reached = 0;
      for (uint32_t target = 1; target <= 1000; target += 1 + target % 7) {
        const bool got = count.WaitFor(target);
        ASSERT_EQ(got, target <= last) << last << " " << target;
        if (got) reached = target;
        else break;
      }
      writer.join();
      EXPECT_LE(reached, last);
      EXPECT_TRUE(count.Ended());
      EXPECT_EQ(count.Count(), last);
      EXPECT_TRUE(count.WaitFor(last));  // reached before the end: still true
    }
  }
}

// The first end counts; nothing is announced or raised after it.
TEST(IERowFeed, TheFirstEndCountsAndNothingFollowsIt) {
  for (const bool whole : {false, true}) {
    TIERowFeed feed;
    std::thread decoder([&] { feed.End(whole); });
    EXPECT_EQ(feed.WaitBegin(), nullptr);
    EXPECT_EQ(feed.WaitEnd(), whole);
    decoder.join();
    feed.End(!whole);
    TIEBitmap bitmap;
    bitmap.Allocate(4, 4, ie24RGB);
    feed.Begin(bitmap);
    feed.Rows.Publish(4);
    EXPECT_EQ(feed.WaitBegin(), nullptr);
    EXPECT_FALSE(feed.Rows.WaitFor(1));
    EXPECT_EQ(feed.Rows.Count(), 0u);
    EXPECT_EQ(feed.WaitEnd(), whole);
  }
}

}  // namespace io_rowfeed_test
