#include "ieimage/core/iesetup.h"

#include "ieimage/codecs/ccittfax.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/proc/ieconvolve.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/cpuinfo.h"
#include "platform/sysinfo.h"

int IEGrayWeightRed = 21, IEGrayWeightGreen = 71, IEGrayWeightBlue = 8;
int64_t IEDefMinFileSize = -1;
int64_t IEMaxDecoderMemory = -1;
bool IEAllowSegments = true;
bool IEAllowFileFallback = true;
std::string IETempFolder;
int IEDefaultDPIX = 300, IEDefaultDPIY = 300;
int IECosineTable[256];
bool IEHasMMX = false;

namespace {

void InitGrayWeights() {
  IEGrayWeightRed = 21;
  IEGrayWeightGreen = 71;
  IEGrayWeightBlue = 8;
}

void InitUtilityGlobals() {
  IEDefMinFileSize = -1;
  IEMaxDecoderMemory = -1;
  IEAllowFileFallback = true;
  IEAllowSegments = true;
  IEHasMMX = IEProcessorHasMMX();
  for (int i = 0; i < 256; ++i)
    IECosineTable[i] = static_cast<int>(std::nearbyint(64.0 - 64.0 * std::cos(i * M_PI / 255.0)));
}

void InitDefaultResolution() {
  IEDefaultDPIX = 300;
  IEDefaultDPIY = 300;
}

// The library's start-up steps, run in this order by the first IEInitialize and
// in reverse order (their Finalize, where present) by the last IEFinalize.
// Modules join here: JPEG 2000 colour tables after the utility globals, then
// the I/O set-up, the processing module, the default resolution, the fax trees.
struct TIESetupStep {
  void (*Initialize)();
  void (*Finalize)();
};
const TIESetupStep kSetupSteps[] = {
    {InitGrayWeights, nullptr},
    {InitUtilityGlobals, nullptr},
    {IEIOInitialize, IEIOFinalize},
    {IEImageProcInit, IEImageProcFinal},
    {InitDefaultResolution, nullptr},
    {InitFaxCodeTrees, FreeFaxCodeTrees},
};

std::mutex& SetupLock() {
  static std::mutex lock;
  return lock;
}
int gInitCount = 0;
std::atomic<bool> gSetUp{false};  // gInitCount > 0, readable without the lock

// The table is usable before IEInitialize.
[[maybe_unused]] const bool gTablesBuilt = (InitUtilityGlobals(), true);

}  // namespace

std::string IEGetTempFolder() { return IETempFolder.empty() ? SysTempFolder() : IETempFolder; }

void IEInitialize() {
  std::lock_guard guard(SetupLock());
  if (gInitCount == 0)
    for (const auto& step : kSetupSteps) step.Initialize();
  ++gInitCount;
  gSetUp = true;
}

void IEFinalize() {
  std::lock_guard guard(SetupLock());
  if (gInitCount == 0) return;
  if (--gInitCount == 0) {
    gSetUp = false;
    for (auto it = std::rbegin(kSetupSteps); it != std::rend(kSetupSteps); ++it)
      if (it->Finalize) it->Finalize();
  }
}

void IEEnsureInitialized() {
  if (!gSetUp) IEInitialize();
}

int IEInitializeCount() {
  std::lock_guard guard(SetupLock());
  return gInitCount;
}
