// The weighing of a metafile's records before the libraries draw it: what
// each limit counts (points the record holds, clips, saved states that are
// not restored, WMF objects that are not deleted, texts, records that draw),
// at the limit and one past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metafilegen.h"
#include "platform/metafile.h"

namespace metafileweight_test {

const std::vector<int32_t> kFrame = {0, 0, 26458, 26458};  // 1000 x 1000 pixels
const std::vector<int> kBox = {0, 0, 1000, 1000};

TEmfRecord EmfClip(int i) { return {30, EmfValues({i % 100, i % 100, 999 - i % 100, 999 - i % 100})}; }
const TEmfRecord kEmfSave{33, {}};
const TEmfRecord kEmfRestoreOne{34, EmfValues({-1})};
const TWmfRecord kWmfSave{0x001E, {}};
const TWmfRecord kWmfRestoreOne{0x0127, {0xFFFF}};
const TWmfRecord kWmfClip{0x0416, {900, 900, 100, 100}};
const TWmfRecord kWmfPen{0x02FA, {0, 1, 0, 0, 0}};
const TWmfRecord kWmfDeleteFirst{0x01F0, {0}};
const TWmfRecord kWmfText{0x0521, {4, 0x4241, 0x4443, 10, 10}};  // TEXTOUT of "ABCD"
const TEmfRecord kEmfRectangle{43, EmfValues({25, 12, 75, 37})};

std::vector<TEmfRecord> EmfClips(int count) {
  std::vector<TEmfRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(EmfClip(i));
  return records;
}

// POLYPOLYGON16 of two polygons of half the points each.
TEmfRecord EmfPolyPolygon16(int points) {
  std::vector<uint8_t> p = EmfValues({0, 0, 999, 999, 2, points, points / 2, points - points / 2});
  for (int i = 0; i < points; ++i) Put16(p, i % 1000), Put16(p, i * 3 % 1000);
  return {91, p};
}

// A POLYLINE16 that claims far more points than it holds.
TEmfRecord EmfPolylineClaiming(int32_t claimed, int held) {
  std::vector<uint8_t> p = EmfValues({0, 0, 999, 999, claimed});
  for (int i = 0; i < held; ++i) Put16(p, i), Put16(p, i);
  return {87, p};
}

// A WMF POLYLINE of count points.
TWmfRecord WmfPolyline(int count) {
  TWmfRecord r{0x0325, {count}};
  for (int i = 0; i < count; ++i) r.Parameters.push_back(i % 1000), r.Parameters.push_back(i * 7 % 1000);
  return r;
}

// An EMF text record of type (EXTTEXTOUTA 83, EXTTEXTOUTW 84) of "ABCD":
// its bounds, mode and scales, then the text's reference point, length,
// offset, options, rectangle and spacing offset, then the characters.
TEmfRecord EmfText(uint32_t type) {
  std::vector<uint8_t> p = EmfValues({0, 0, 100, 100, 1, 0, 0, 10, 10, 4, 76, 0, 0, 0, 0, 0, 0});
  for (uint16_t c : {'A', 'B', 'C', 'D'}) Put16(p, c);
  return {type, p};
}

std::vector<TWmfRecord> TextsAndRectangles(int texts, int rectangles) {
  std::vector<TWmfRecord> records = Repeated<TWmfRecord>({kWmfText}, texts);
  for (int i = 0; i < rectangles; ++i) records.push_back({0x041B, {375, 750, 125, 250}});
  return records;
}

TEST(MetafileWeight, RefusesRecordsPastTheirLimitsAndCountsOnlyWhatStays) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    const char* Refusal;  // nullptr: drawn
  };
  std::vector<TEmfRecord> halfPolylines = {EmfPolyline16(25000), EmfPolyline16(25000)};
  std::vector<TEmfRecord> restoredClips;
  for (int i = 0; i < 10001; ++i) restoredClips.insert(restoredClips.end(), {kEmfSave, EmfClip(i), kEmfRestoreOne});
  // SaveDC 1025 times, then back to the first state (RestoreDC 1): one deep
  // again, and 1025 saved states at the peak.
  std::vector<TWmfRecord> backToFirst = Repeated<TWmfRecord>({kWmfSave}, 1025);
  backToFirst.push_back({0x0127, {1}});
  const TCase cases[] = {
      {"two polylines of 50000 points in all", MakeEMFOf(halfPolylines, kFrame), nullptr},
      {"one more point", MakeEMFOf({EmfPolyline16(25000), EmfPolyline16(25001)}, kFrame), kMetafileTooManyPoints},
      {"a polypolygon of 50001 points", MakeEMFOf({EmfPolyPolygon16(50001)}, kFrame), kMetafileTooManyPoints},
      {"a polyline that claims 2^31 points and holds 10", MakeEMFOf({EmfPolylineClaiming(INT32_MAX, 10)}, kFrame),
       nullptr},
      {"a WMF polyline of 50001 points", MakeWMFOf({WmfPolyline(25000), WmfPolyline(25001)}, kBox, 1000),
       kMetafileTooManyPoints},
      {"10000 clips", MakeEMFOf(EmfClips(10000), kFrame), nullptr},
      {"10001 clips", MakeEMFOf(EmfClips(10001), kFrame), kMetafileTooManyClips},
      {"10001 clips, each in a state saved and restored", MakeEMFOf(restoredClips, kFrame), kMetafileTooManyClips},
      {"10001 WMF clips", MakeWMFOf(Repeated<TWmfRecord>({kWmfClip}, 10001), kBox, 1000), kMetafileTooManyClips},
      {"1024 states saved", MakeEMFOf(Repeated<TEmfRecord>({kEmfSave}, 1024), kFrame), nullptr},
      {"1025 states saved", MakeEMFOf(Repeated<TEmfRecord>({kEmfSave}, 1025), kFrame), kMetafileTooDeep},
      {"100000 states, each restored", MakeEMFOf(Repeated<TEmfRecord>({kEmfSave, kEmfRestoreOne}, 100000), kFrame),
       nullptr},
      {"100000 WMF states, each restored", MakeWMFOf(Repeated<TWmfRecord>({kWmfSave, kWmfRestoreOne}, 100000), kBox, 1000),
       nullptr},
      {"1025 WMF states saved, then all restored", MakeWMFOf(backToFirst, kBox, 1000), kMetafileTooDeep},
      {"4096 WMF pens", MakeWMFOf(Repeated<TWmfRecord>({kWmfPen}, 4096), kBox, 1000, 4096), nullptr},
      {"4097 WMF pens", MakeWMFOf(Repeated<TWmfRecord>({kWmfPen}, 4097), kBox, 1000, 4097), kMetafileTooManyObjects},
      {"65535 WMF pens, each deleted", MakeWMFOf(Repeated<TWmfRecord>({kWmfPen, kWmfDeleteFirst}, 65535), kBox, 1000),
       nullptr},
      {"2000 texts", MakeWMFOf(Repeated<TWmfRecord>({kWmfText}, 2000), kBox, 1000), nullptr},
      {"2001 texts", MakeWMFOf(Repeated<TWmfRecord>({kWmfText}, 2001), kBox, 1000), kMetafileTooManyTexts},
      {"20000 rectangles", MakeEMFOf(Repeated<TEmfRecord>({kEmfRectangle}, 20000), kFrame), nullptr},
      {"20001 rectangles", MakeEMFOf(Repeated<TEmfRecord>({kEmfRectangle}, 20001), kFrame), kMetafileTooManyDrawings},
      {"2000 texts and 18000 rectangles", MakeWMFOf(TextsAndRectangles(2000, 18000), kBox, 1000), nullptr},
      {"2000 texts and 18001 rectangles: texts draw too", MakeWMFOf(TextsAndRectangles(2000, 18001), kBox, 1000),
       kMetafileTooManyDrawings},
      {"2000 EMF EXTTEXTOUTW", MakeEMFOf(Repeated<TEmfRecord>({EmfText(84)}, 2000), kFrame), nullptr},
      {"2001 EMF EXTTEXTOUTW, the text record real EMFs use", MakeEMFOf(Repeated<TEmfRecord>({EmfText(84)}, 2001), kFrame),
       kMetafileTooManyTexts},
      {"2001 EMF EXTTEXTOUTA", MakeEMFOf(Repeated<TEmfRecord>({EmfText(83)}, 2001), kFrame), kMetafileTooManyTexts},
      {"the test rectangle", MakeEMF(), nullptr},
      {"the test WMF", MakeWMF(), nullptr},
  };
  for (const TCase& c : cases) {
    TMetafileWeight weight;
    const bool drawn = WeighMetafile(c.Bytes.data(), c.Bytes.size(), weight);
    EXPECT_EQ(drawn, c.Refusal == nullptr) << c.What;
    EXPECT_STREQ(weight.Refusal, c.Refusal) << c.What;
  }
}

// Bytes that are no metafile, or one cut anywhere, are the libraries' to
// refuse: the weighing reads no further than the bytes.
TEST(MetafileWeight, ReadsOnlyWholeRecordsOfTheBytes) {
  const std::vector<uint8_t> emf = MakeEMFOf({EmfPolyline16(60000)}, kFrame);
  TMetafileWeight weight;
  EXPECT_FALSE(WeighMetafile(emf.data(), emf.size(), weight));
  // Cut inside the polyline: the record is not whole, and is not counted.
  EXPECT_TRUE(WeighMetafile(emf.data(), emf.size() - 100, weight));
  EXPECT_EQ(weight.Points, 0);
  for (size_t cut : {size_t(0), size_t(7), size_t(99), size_t(108)}) EXPECT_TRUE(WeighMetafile(emf.data(), cut, weight)) << cut;
  EXPECT_TRUE(WeighMetafile(nullptr, 0, weight));
}

}  // namespace metafileweight_test
