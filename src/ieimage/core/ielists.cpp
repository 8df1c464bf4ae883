#include "ielists.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ieimage/core/iestreams.h"

// ---- TIEList

static std::unique_ptr<uint8_t[]> NewBlock(int64_t bytes) {
  return bytes > 0 ? std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)]) : nullptr;
}

void TIEList::SetCount(int32_t n) {
  if (n < 0) return;
  if (n > FCapacity) {
    const int32_t capacity = static_cast<int32_t>(std::max<int64_t>(2 * static_cast<int64_t>(FCapacity), n));
    auto block = NewBlock(static_cast<int64_t>(capacity) * FItemSize);
    const int64_t keep = static_cast<int64_t>(std::min(FCount, n)) * FItemSize;
    if (keep > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(keep));
    FData = std::move(block);
    FCapacity = capacity;
  }
  FCount = n;
  FChanged |= ieItemsChanged;
}

void TIEList::Delete(int32_t index) {
  if (index < 0 || index >= FCount) return;
  const int64_t size = FItemSize;
  auto block = NewBlock((FCount - 1) * size);
  if (index > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(index * size));
  if (index < FCount - 1)
    std::memcpy(block.get() + index * size, FData.get() + (index + 1) * size,
                static_cast<size_t>((FCount - 1 - index) * size));
  FData = std::move(block);
  FCount = FCapacity = FCount - 1;
  FChanged |= ieItemsChanged;
}

void TIEList::ResetList() {
  FCount = FCapacity = 0;
  FData.reset();
  FChanged = 0;
}

void TIEList::Clear() { ResetList(); }

void TIEList::Assign(const TIEList* source) {
  if (!source || source == this) return;
  FCount = FCapacity = source->FCount;
  FItemSize = source->FItemSize;
  FChanged = source->FChanged;
  const int64_t bytes = static_cast<int64_t>(FCount) * FItemSize;
  FData = NewBlock(bytes);
  if (bytes > 0) std::memcpy(FData.get(), source->FData.get(), static_cast<size_t>(bytes));
}

int32_t TIEList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (std::memcmp(GetItemAddr(i), item, static_cast<size_t>(FItemSize)) == 0) return i;
  return -1;
}

int32_t TIEList::Add(const void* item) {
  SetCount(FCount + 1);
  std::memcpy(GetItemAddr(FCount - 1), item, static_cast<size_t>(FItemSize));
  return FCount - 1;
}

void TIEList::SetItem(int32_t index, const void* item) {
  if (index < 0 || index >= FCount) return;
  std::memcpy(GetItemAddr(index), item, static_cast<size_t>(FItemSize));
  FChanged |= ieItemsChanged;
}

// ---- TIEByteArray

TIEByteArray::TIEByteArray(int64_t growthStep) : FGrowthStep(std::max<int64_t>(growthStep, 0)) {
  Reallocate(FGrowthStep, 0);
}

void TIEByteArray::Reallocate(int64_t capacity, int64_t keep) {
  auto block = NewBlock(capacity);
  if (keep > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(keep));
  FData = std::move(block);
  FCapacity = capacity;
}

void TIEByteArray::SetSize(int64_t n) {
  n = std::max<int64_t>(n, 0);
  if (n > FSize) {
    if (n > FCapacity) Reallocate(n + FGrowthStep, FSize);
  } else if (n < FCapacity - FGrowthStep) {
    Reallocate(FGrowthStep + n, n);
  }
  FSize = n;
}

void TIEByteArray::AppendByte(uint8_t b) {
  SetSize(FSize + 1);
  FData[static_cast<size_t>(FSize - 1)] = b;
}

int64_t TIEByteArray::AppendFromStream(TStream& stream, int64_t n) {
  // The count may come from a file: grow by pieces, as far as the stream gives.
  constexpr int64_t kPiece = 1 << 20;
  int64_t total = 0;
  while (total < n) {
    const int64_t want = std::min(kPiece, n - total);
    const int64_t old = FSize;
    SetSize(old + want);
    const int64_t got = std::max<int64_t>(stream.Read(FData.get() + old, want), 0);
    total += got;
    if (got < want) {
      SetSize(old + got);
      break;
    }
  }
  return total;
}

// ---- strings

void IEWriteStrToStream(TStream& stream, const std::string& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError("Text too long for the stream");
  stream.WriteValue<int32_t>(static_cast<int32_t>(text.size()));
  IEWriteStr(stream, text);
}

void IEReadStrFromStream(TStream& stream, std::string& text) {
  const auto count = stream.ReadValue<int32_t>();
  text = IEReadCharsChecked(stream, count);
}

void IEWriteStringsToStream(TStream& stream, const std::vector<std::string>& list) {
  if (list.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError("List too long for the stream");
  stream.WriteValue<int32_t>(static_cast<int32_t>(list.size()));
  for (const auto& s : list) IEWriteStrToStream(stream, s);
}

void IEReadStringsFromStream(TStream& stream, std::vector<std::string>& list) {
  const auto count = stream.ReadValue<int32_t>();
  if (count < 0) throw EReadError("Stream read error");
  std::vector<std::string> read;  // grows with what the stream really holds
  for (int32_t i = 0; i < count; ++i) {
    read.emplace_back();
    IEReadStrFromStream(stream, read.back());
  }
  list = std::move(read);
}
