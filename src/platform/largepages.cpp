/*
 * Rounds the block inwards to 2 MiB bounds for madvise.
 */
#include "platform/largepages.h"

#include <sys/mman.h>

#include <cstdint>

void AdviseLargePages(void* block, size_t size) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const auto at = reinterpret_cast<uintptr_t>(block);
  // Three MiB starting at 1 MiB give 2 to 4 MiB.
  const uintptr_t first = (at + kLarge - 1) & ~(kLarge - 1), end = (at + size) & ~(kLarge - 1);
  if (block && size && end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
