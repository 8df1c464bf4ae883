#include "ieimage/codecs/tiff/tiffentries.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

uint32_t TIFFOffset(int64_t position, bool& abortFlag) {
  if (position < 0 || position > INT64_C(0xFFFFFFFF)) {
    abortFlag = true;
    return 0;
  }
  return static_cast<uint32_t>(position);
}

void TTIFFEntryList::Write(const void* data, int64_t length) { IEStreamWriteChecked(Stream, Abort, data, length); }

int64_t TTIFFEntryList::TIFFWordAlign() {
  const int64_t position = Stream.Position();
  if (position % 2 == 0) return position;
  const uint8_t zero = 0;
  Write(&zero, 1);
  return position + 1;
}

void TTIFFEntryList::AddTIFFData(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t length) {
  TIEEXIFRawTag* kept = Kept ? Kept->FindField(Directory, tag) : nullptr;
  if (!kept) return AddEntry(tag, type, count, data, length);
  FFieldsAdded.push_back(tag);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (Recording) {
    kept->Echoed = true;
    kept->EchoType = type;
    kept->EchoCount = count;
    kept->EchoData.assign(bytes, bytes + length);
    return AddEntry(tag, type, count, data, length);
  }
  const bool unchanged = kept->Echoed && kept->EchoType == type && kept->EchoCount == count &&
                         std::equal(bytes, bytes + length, kept->EchoData.begin(), kept->EchoData.end());
  if (unchanged) return AddEntry(tag, kept->Type, kept->Count, kept->Data.data(), static_cast<int64_t>(kept->Data.size()));
  AddEntry(tag, type, count, data, length);
}

void TTIFFEntryList::AddKeptFields() {
  if (!Kept || Recording) return;
  for (const TIEEXIFRawTag& t : Kept->Tags)
    if (t.Field && t.Directory == Directory && !t.Echoed &&
        std::find(FFieldsAdded.begin(), FFieldsAdded.end(), t.Tag) == FFieldsAdded.end())
      AddEntry(t.Tag, t.Type, t.Count, t.Data.data(), static_cast<int64_t>(t.Data.size()));
}

void TTIFFEntryList::AddEntry(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t length) {
  TIFFDirEntry e{tag, type, count, 0};
  if (length <= 4) {
    if (length > 0) std::memcpy(&e.value, data, static_cast<size_t>(length));  // an empty entry holds nothing
  } else {
    e.value = TIFFOffset(TIFFWordAlign(), Abort);
    Write(data, length);
  }
  Entries.push_back(e);
}

void TTIFFEntryList::AddTIFFLong(uint16_t tag, uint32_t value) { AddTIFFData(tag, 4, 1, &value, 4); }

void TTIFFEntryList::AddTIFFLongs(uint16_t tag, const std::vector<uint32_t>& values) {
  AddTIFFData(tag, 4, static_cast<uint32_t>(values.size()), values.data(), static_cast<int64_t>(values.size()) * 4);
}

void TTIFFEntryList::AddTIFFShort(uint16_t tag, int32_t value) {
  const auto v = static_cast<uint16_t>(value);
  AddTIFFData(tag, 3, 1, &v, 2);
}

void TTIFFEntryList::AddTIFFShorts(uint16_t tag, const std::vector<uint16_t>& values) {
  AddTIFFData(tag, 3, static_cast<uint32_t>(values.size()), values.data(), static_cast<int64_t>(values.size()) * 2);
}

void TTIFFEntryList::AddTIFFByte(uint16_t tag, uint8_t value) { AddTIFFData(tag, 1, 1, &value, 1); }

void TTIFFEntryList::AddTIFFUndefinedByte(uint16_t tag, uint8_t value) { AddTIFFData(tag, 7, 1, &value, 1); }

void TTIFFEntryList::AddTIFFInlineAscii(uint16_t tag, const std::string& text, uint16_t type) {
  if (type == 2) {  // the text (at most 3 characters) and its NUL, in the value field
    const size_t end = text.find('\0');
    return AddTIFFAscii(tag, end < 4 ? text.substr(0, end + 1) : text.substr(0, 3));
  }
  const size_t n = std::min<size_t>(text.size(), 4);
  if (n > 0) AddTIFFData(tag, type, static_cast<uint32_t>(n), text.data(), static_cast<int64_t>(n));
}

void TTIFFEntryList::AddTIFFInlineBytes(uint16_t tag, const std::vector<uint8_t>& bytes) {
  const size_t n = std::min<size_t>(bytes.size(), 4);
  if (n > 0) AddTIFFData(tag, 1, static_cast<uint32_t>(n), bytes.data(), static_cast<int64_t>(n));
}

void TTIFFEntryList::AddTIFFAscii(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  // TIFF counts the closing NUL; a text read with its own NUL keeps just that one.
  const size_t length = text.back() == '\0' ? text.size() : text.size() + 1;
  AddTIFFData(tag, 2, static_cast<uint32_t>(length), text.c_str(), static_cast<int64_t>(length));
}

void TTIFFEntryList::AddTIFFRational(uint16_t tag, double value, uint16_t type) {
  AddTIFFRationals(tag, {value}, type);
}

void TTIFFEntryList::AddTIFFRationals(uint16_t tag, const std::vector<double>& values, uint16_t type) {
  std::vector<int32_t> pairs;
  for (double v : values) {
    int32_t numerator = 0, denominator = 1;
    IEFloatToFraction(v, 5e-9L, numerator, denominator);
    pairs.push_back(numerator);
    pairs.push_back(denominator);
  }
  AddTIFFData(tag, type, static_cast<uint32_t>(values.size()), pairs.data(), static_cast<int64_t>(pairs.size()) * 4);
}

void TTIFFEntryList::AddTIFFWideString(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> bytes = IEUTF8ToUTF16LE(text);
  bytes.push_back(0);
  bytes.push_back(0);
  AddTIFFData(tag, 1, static_cast<uint32_t>(bytes.size()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TTIFFEntryList::WriteDirectory(uint32_t next) {
  const int64_t position = TIFFWordAlign();
  std::stable_sort(Entries.begin(), Entries.end(), [](const TIFFDirEntry& a, const TIFFDirEntry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> block(2 + 12 * Entries.size() + 4);
  const auto count = static_cast<uint16_t>(Entries.size());
  std::memcpy(block.data(), &count, 2);
  for (size_t i = 0; i < Entries.size(); ++i) {
    uint8_t* p = block.data() + 2 + 12 * i;
    std::memcpy(p, &Entries[i].tag, 2);
    std::memcpy(p + 2, &Entries[i].type, 2);
    std::memcpy(p + 4, &Entries[i].count, 4);
    std::memcpy(p + 8, &Entries[i].value, 4);
  }
  std::memcpy(block.data() + 2 + 12 * Entries.size(), &next, 4);
  Write(block.data(), static_cast<int64_t>(block.size()));
  return position;
}
