/*
 * Saves a list of DICOM tags to a memory stream, loads it back and copies it, then feeds the
 * loader hand-built byte records. The list is the state under test: loading adds to what it
 * already holds, and a load that throws leaves its count as it was.
 */
#include <gtest/gtest.h>

#include "ieimage/meta/dicomtags.h"

namespace meta_dicomtags_test {

TEST(DICOMTags, StreamRoundTripAppendsAndKeepsValues) {
  TIEDICOMTags l;
  EXPECT_EQ(l.AddTag(0x0010, 0x0010, "PN", "Doe^John"), 0);
  l.AddTag(0x0028, 0x0010, "US", std::string("\x00\x02", 2));
  l.AddTag(0x7FE0, 0x0010, "OBX", "");  // three characters: no VR kept
  const auto& t = l.GetTag(2);
  EXPECT_EQ(t.VR[0], 0);
  EXPECT_EQ(t.VR[1], 0);
  EXPECT_STREQ(l.GetTag(0).Data.c_str(), "Doe^John");  // zero-terminated text
  EXPECT_THROW(l.GetTag(3), EListError);

  TMemoryStream s;
  l.SaveToStream(s);
  // Five bytes of version and count, then 16 fixed bytes per tag (group, element, VR, six more,
  // length), then the data: 5 + 48 + 8 + 2 = 63.
  EXPECT_EQ(s.Size(), 5 + 3 * 16 + 8 + 2);
  s.Position(0);
  TIEDICOMTags back;
  back.AddTag(1, 2, "XX", "already there");
  back.LoadFromStream(s);  // appends
  ASSERT_EQ(back.Count(), 4);
  for (int i = 0; i < 3; ++i) {
    const auto &a = l.GetTag(i), &b = back.GetTag(i + 1);
    EXPECT_EQ(a.Group, b.Group);
    EXPECT_EQ(a.Element, b.Element);
    EXPECT_EQ(std::string(a.VR, 2), std::string(b.VR, 2));
    EXPECT_EQ(a.Data, b.Data);
  }
  TIEDICOMTags copy;
  copy.Assign(&back);
  EXPECT_EQ(copy.GetTag(2).Data, std::string("\x00\x02", 2));
}

TEST(DICOMTags, VersionZeroAndDamagedStreams) {
  TMemoryStream v0(std::vector<uint8_t>{0, 5, 0, 0, 0});
  TIEDICOMTags l;
  l.LoadFromStream(v0);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(v0.Position(), 1);  // only the version byte is consumed

  auto record = [](int32_t length, int dataBytes) {
    std::vector<uint8_t> b = {1, 1, 0, 0, 0, 0x10, 0, 0x10, 0, 'P', 'N', 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
    b.insert(b.end(), static_cast<size_t>(dataBytes), 'a');
    return b;
  };
  {
    TMemoryStream s(record(-1, 0));  // a negative length is an empty value
    l.LoadFromStream(s);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_TRUE(l.GetTag(0).Data.empty());
  }
  // A length far beyond the 3 bytes present, a length one byte too long, and a count of 2 with the
  // first record cut short.
  for (auto bytes : {record(0x7FFFFFFF, 3), record(10, 9), std::vector<uint8_t>{1, 2, 0, 0, 0, 1, 2}}) {
    TMemoryStream s(bytes);
    EXPECT_THROW(l.LoadFromStream(s), EReadError);
    EXPECT_EQ(l.Count(), 1);  // nothing appended
  }
}

}  // namespace meta_dicomtags_test
