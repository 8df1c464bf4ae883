/*
 * Checks how the growable lists and the byte array manage their memory, and how strings travel
 * through a stream. The list tests follow capacity, change flags and range values through adding,
 * deleting, assigning and clearing. The byte array test grows by a fixed step and then appends
 * from a stream that holds less than requested. The last test writes strings, reads them back in
 * the same order, and then feeds in damaged data that must throw without touching the caller's
 * list.
 */
#include <gtest/gtest.h>

#include "ieimage/core/ielists.h"
#include "ieimage/core/iestreams.h"

namespace core_lists_test {

TEST(IEList, CapacityDoublesAndDeleteShrinksToFit) {
  TIEIntegerList l;
  // Capacity after each Add: it doubles only when the list is full, so the third item makes it 4
  // and the fifth makes it 8.
  const int32_t expected[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; ++i) {
    l.Add(i * 10);
    EXPECT_EQ(l.Capacity(), expected[i]);
  }
  EXPECT_EQ(l.IndexOf(30), 3);
  EXPECT_EQ(l.IndexOf(31), -1);
  // Removes the 10 and cuts the capacity from 8 to the four items left.
  l.Delete(1);
  l.Delete(7);  // outside: nothing
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Capacity(), 4);
  const int32_t left[] = {0, 20, 30, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l.GetItem(i), left[i]);

  TIEIntegerList one;
  one.Add(5);
  // Clears the flag that Add raised, so the flag seen at the end can only come from Delete.
  one.Changed(0);
  one.Delete(0);
  EXPECT_EQ(one.Count(), 0);
  EXPECT_EQ(one.Capacity(), 0);
  EXPECT_EQ(one.Changed(), ieItemsChanged);
}

TEST(IEList, AssignCopiesItemsRangeAndFlags) {
  TIEDoubleList src;
  src.Add(1.5);
  src.Add(-2.25);
  src.SetRangeMin(0.5);
  src.SetRangeMax(9);
  src.SetRangeStep(0.5);
  src.SetCurrentValue(3);

  TIEDoubleList dst;
  // Gives dst far more room than it needs, to show that Assign cuts the capacity to the two items
  // copied.
  dst.SetCount(100);
  dst.Assign(&src);
  EXPECT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.Capacity(), 2);
  EXPECT_EQ(dst.GetItem(1), -2.25);
  EXPECT_EQ(dst.RangeMax(), 9);
  EXPECT_EQ(dst.CurrentValue(), 3);
  EXPECT_EQ(dst.Changed(), ieItemsChanged | ieRangeChanged | ieCurrentValueChanged);
  dst.Add(7);
  EXPECT_EQ(dst.Capacity(), 4);
  // A null source changes nothing: the two copied items and the 7 stay.
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Count(), 3);

  dst.Clear();
  EXPECT_EQ(dst.Changed(), 0);
  EXPECT_EQ(dst.RangeStep(), 0);
  EXPECT_EQ(dst.ItemSize(), 8);
  dst.SetCurrentValue(1);
  EXPECT_EQ(dst.Changed(), ieCurrentValueChanged);  // only the value bit
}

TEST(IEList, RecordsKeepTheirBytes) {
  struct Rec { int32_t a; uint8_t b[5]; };
  // The list knows only the item size in bytes, padding included, so items go in and come out
  // through untyped pointers.
  TIERecordList l(sizeof(Rec));
  for (int i = 0; i < 9; ++i) {
    Rec r{i, {uint8_t(i), 1, 2, 3, 4}};
    EXPECT_EQ(l.AddRecord(&r), i);
  }
  const Rec* r = static_cast<const Rec*>(l.GetItemAddr(6));
  EXPECT_EQ(r->a, 6);
  EXPECT_EQ(r->b[0], 6);
  Rec other{100, {}};
  l.SetItem(20, &other);  // outside: nothing
  l.SetItem(2, &other);
  EXPECT_EQ(l.IndexOf(&other), 2);
}

TEST(IEByteArray, GrowsByStepsAndAppendsOnlyWhatTheStreamHas) {
  TIEByteArray a(16);
  EXPECT_EQ(a.Capacity(), 16);
  for (int i = 0; i < 20; ++i) {
    a.AppendByte(static_cast<uint8_t>(i));
    // The 17th byte no longer fits, and the new capacity is the size needed plus one step: 17 + 16
    // = 33.
    EXPECT_EQ(a.Capacity(), i < 16 ? 16 : 33);
  }
  EXPECT_EQ(a.Data()[19], 19);
  a.SetSize(5);  // shrinks to one step of slack
  EXPECT_EQ(a.Capacity(), 21);
  EXPECT_EQ(a.Data()[4], 4);
  // Twenty bytes still fit in the 21 allocated, so the capacity stays.
  a.SetSize(20);
  EXPECT_EQ(a.Capacity(), 21);

  std::vector<uint8_t> bytes(30, 0xAB);
  TMemoryStream s(bytes);
  // Ten of the stream's 30 bytes remain from here, which takes the array from 20 to 30 bytes.
  s.Position(20);
  EXPECT_EQ(a.AppendFromStream(s, 1000), 10);
  EXPECT_EQ(a.Size(), 30);
  EXPECT_EQ(a.Data()[29], 0xAB);
  EXPECT_EQ(a.AppendFromStream(s, int64_t(1) << 40), 0);  // a false count costs nothing
  EXPECT_EQ(a.Size(), 30);
}

TEST(StringStreams, RoundTripAndRefuseFalseCounts) {
  TMemoryStream s;
  IEWriteStrToStream(s, "");
  EXPECT_EQ(s.Bytes(), std::vector<uint8_t>(4, 0));  // empty text: four zero bytes
  // The zero byte inside the last string survives only if strings are carried by length and not by
  // terminator.
  const std::vector<std::string> list = {"one", "", std::string("\0\xff", 2)};
  IEWriteStringsToStream(s, list);
  s.Position(0);
  // The old contents here and in back show that the readers replace what they are given instead of
  // adding to it.
  std::string text = "old";
  IEReadStrFromStream(s, text);
  EXPECT_EQ(text, "");
  std::vector<std::string> back = {"stale"};
  IEReadStringsFromStream(s, back);
  EXPECT_EQ(back, list);

  struct Case { const char* why; std::vector<uint8_t> bytes; };
  const Case bad[] = {
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"length past the end", {0x00, 0x00, 0x00, 0x40, 'a', 'b'}},
      {"count cut short", {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'x'}},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}},
  };
  // The list reader takes the first four bytes as the count, low byte first. The third case
  // announces two strings, gives length 1 and 'x', and ends before the second.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.why);
    TMemoryStream in(c.bytes);
    std::vector<std::string> kept = {"kept"};
    EXPECT_THROW(IEReadStringsFromStream(in, kept), EReadError);
    EXPECT_EQ(kept, std::vector<std::string>{"kept"});  // untouched on failure
  }
}

}  // namespace core_lists_test
