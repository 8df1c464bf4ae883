#include "platform/mappedfile.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace {

// The guarded mappings: a fixed table, so that the signal handler reads it
// without locks or allocation. A slot is claimed by Used, then published by
// Start and End (0 while free).
struct TSlot {
  std::atomic<bool> Used{false};
  std::atomic<uintptr_t> Start{0}, End{0};
  std::atomic<bool> Cut{false};
};
constexpr int kSlots = 64;
TSlot gSlots[kSlots];
struct sigaction gPrevious {};
uintptr_t gPage = 4096;

// A bus error inside a guarded mapping is a page past the file's new end (or
// one the disk failed to give): zeros take the place of that page and of the
// rest of the mapping (past the end too, and unreliable now in any case), so
// that later reads there fault no more; the slot is marked, and the read
// goes on. Any other bus error, and the signal sent by another
// process (no fault: si_code not above 0), goes where it went before.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (TSlot& slot : gSlots) {
    const uintptr_t start = slot.Start.load(std::memory_order_acquire), end = slot.End.load(std::memory_order_acquire);
    if (start == 0 || at < start || at >= end) continue;
    const uintptr_t page = at & ~(gPage - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.Cut.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
    gPrevious.sa_sigaction(signal, info, context);
  } else if (!(gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_handler != SIG_DFL &&
             gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
  } else {
    // The faulting access runs again and ends the process as it would have.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &plain, nullptr);
  }
}

bool InstallHandler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    gPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &gPrevious) == 0;
  });
  return installed;
}

}  // namespace

TMappedFile::TMappedFile(int handle, int64_t length) {
  struct stat st {};
  if (length <= 0 || ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < length || !InstallHandler())
    return;
  for (int i = 0; i < kSlots && FSlot < 0; ++i) {
    bool expected = false;
    if (gSlots[i].Used.compare_exchange_strong(expected, true)) FSlot = i;
  }
  if (FSlot < 0) return;
  const size_t mapped = (static_cast<size_t>(length) + gPage - 1) & ~(gPage - 1);
  void* data = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, handle, 0);
  if (data == MAP_FAILED) {
    gSlots[FSlot].Used.store(false);
    FSlot = -1;
    return;
  }
  TSlot& slot = gSlots[FSlot];
  slot.Cut.store(false);
  slot.End.store(reinterpret_cast<uintptr_t>(data) + mapped, std::memory_order_release);
  slot.Start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
  FData = static_cast<uint8_t*>(data);
  FLength = length;
  FMapped = mapped;
}

TMappedFile::~TMappedFile() {
  if (FSlot < 0) return;
  TSlot& slot = gSlots[FSlot];
  slot.Start.store(0, std::memory_order_release);
  slot.End.store(0, std::memory_order_release);
  if (FData) ::munmap(FData, FMapped);
  slot.Used.store(false);
}

bool TMappedFile::Cut() const { return FSlot >= 0 && gSlots[FSlot].Cut.load(std::memory_order_acquire); }
