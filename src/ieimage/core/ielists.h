#pragma once
// Small containers of the library: fixed-size item lists with change flags,
// a growable byte array, and the stream form of strings and string lists.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

// Change flags of a list, read and cleared by the caller.
enum : uint8_t {
  ieItemsChanged = 1,
  ieRangeChanged = 2,
  ieCurrentValueChanged = 4,
};

// Dynamic array of items of one fixed size. Every change of the items sets
// ieItemsChanged; only Clear resets the flags and Assign replaces them.
class TIEList {
public:
  explicit TIEList(int32_t itemSize = 0) : FItemSize(itemSize) {}
  virtual ~TIEList() = default;
  TIEList(const TIEList&) = delete;
  TIEList& operator=(const TIEList&) = delete;

  // Grows the block to max(2 × capacity, n) when n exceeds it; never shrinks.
  virtual void SetCount(int32_t n);
  // Removes one item; the block is replaced by one of exactly count − 1 items.
  virtual void Delete(int32_t index);
  // Empties the list and resets the change flags.
  virtual void Clear();
  // Copies count, item size, flags and items; capacity becomes count.
  virtual void Assign(const TIEList* source);

  int32_t IndexOf(const void* item) const;
  int32_t Add(const void* item);
  void* GetItemAddr(int32_t index) { return FData.get() + static_cast<int64_t>(index) * FItemSize; }
  const void* GetItemAddr(int32_t index) const { return FData.get() + static_cast<int64_t>(index) * FItemSize; }
  void SetItem(int32_t index, const void* item);

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  int32_t ItemSize() const { return FItemSize; }
  uint8_t Changed() const { return FChanged; }
  void Changed(uint8_t flags) { FChanged = flags; }

protected:
  void ResetList();  // Clear's work without the virtual call
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  int32_t FItemSize = 0;
  std::unique_ptr<uint8_t[]> FData;
  uint8_t FChanged = 0;
};

// A list of values with a range (minimum, maximum, step) and a current value.
template <class T>
class TIEValueList : public TIEList {
public:
  TIEValueList() : TIEList(sizeof(T)) {}
  void Clear() override {
    TIEList::Clear();
    FItemSize = sizeof(T);
    FRangeMin = FRangeMax = FRangeStep = FCurrentValue = T{};
  }
  void Assign(const TIEList* source) override {
    TIEList::Assign(source);
    if (auto* s = dynamic_cast<const TIEValueList<T>*>(source)) {
      FRangeMin = s->FRangeMin;
      FRangeMax = s->FRangeMax;
      FRangeStep = s->FRangeStep;
      FCurrentValue = s->FCurrentValue;
    }
  }
  int32_t Add(T v) { return TIEList::Add(&v); }
  T GetItem(int32_t index) const { return *static_cast<const T*>(GetItemAddr(index)); }
  void SetItem(int32_t index, T v) { TIEList::SetItem(index, &v); }
  int32_t IndexOf(T v) const { return TIEList::IndexOf(&v); }

  T RangeMin() const { return FRangeMin; }
  T RangeMax() const { return FRangeMax; }
  T RangeStep() const { return FRangeStep; }
  T CurrentValue() const { return FCurrentValue; }
  void SetRangeMin(T v) { FRangeMin = v; FChanged |= ieRangeChanged; }
  void SetRangeMax(T v) { FRangeMax = v; FChanged |= ieRangeChanged; }
  void SetRangeStep(T v) { FRangeStep = v; FChanged |= ieRangeChanged; }
  void SetCurrentValue(T v) { FCurrentValue = v; FChanged |= ieCurrentValueChanged; }

private:
  T FRangeMin{}, FRangeMax{}, FRangeStep{}, FCurrentValue{};
};

class TIEDoubleList : public TIEValueList<double> {};
class TIEIntegerList : public TIEValueList<int32_t> {};

// A list of records of the size given at construction.
class TIERecordList : public TIEList {
public:
  explicit TIERecordList(int32_t recordSize) : TIEList(recordSize) {}
  int32_t AddRecord(const void* record) { return Add(record); }
};

// Growable byte buffer that grows by whole steps beyond the size asked and
// keeps at most one step of slack after shrinking.
class TIEByteArray {
public:
  explicit TIEByteArray(int64_t growthStep);
  TIEByteArray(const TIEByteArray&) = delete;
  TIEByteArray& operator=(const TIEByteArray&) = delete;

  void SetSize(int64_t n);
  void AppendByte(uint8_t b);
  // Appends up to n bytes read from the stream's position; returns the count read.
  int64_t AppendFromStream(TStream& stream, int64_t n);

  int64_t Size() const { return FSize; }
  int64_t Capacity() const { return FCapacity; }
  uint8_t* Data() { return FData.get(); }
  const uint8_t* Data() const { return FData.get(); }

private:
  void Reallocate(int64_t capacity, int64_t keep);
  int64_t FSize = 0;
  int64_t FCapacity = 0;
  int64_t FGrowthStep;
  std::unique_ptr<uint8_t[]> FData;
};

// A text as a signed 32-bit byte count followed by its bytes.
void IEWriteStrToStream(TStream& stream, const std::string& text);
// Raises EReadError when the count is negative or more than the stream holds.
void IEReadStrFromStream(TStream& stream, std::string& text);
// A list as a signed 32-bit number of texts followed by each text.
void IEWriteStringsToStream(TStream& stream, const std::vector<std::string>& list);
// Replaces the list only when every text was read; raises EReadError otherwise.
void IEReadStringsFromStream(TStream& stream, std::vector<std::string>& list);

// Makes destination a copy of source, item by item, in order.
template <class T>
void IECopyList(const std::vector<T>& source, std::vector<T>& destination) {
  destination.assign(source.begin(), source.end());
}
