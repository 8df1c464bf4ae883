// The clipboard in use, and opening it with retries.
#include "ieimage/core/ieclipboard.h"

#include <chrono>
#include <thread>

namespace {
TIEClipboard* CurrentClipboard = nullptr;
}

TIEClipboard* IEGetClipboard() { return CurrentClipboard; }
void IESetClipboard(TIEClipboard* clipboard) { CurrentClipboard = clipboard; }

bool IEOpenClipboard() {
  if (!CurrentClipboard) return false;
  // The pause also follows the tenth failure, so a clipboard held throughout blocks the calling
  // thread for about 200 ms before false is returned.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (CurrentClipboard->Open()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
