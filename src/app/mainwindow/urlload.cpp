/*
 * Runs one download on a worker that fills the body and success flag, then publishes both through
 * FDone.
 */
#include "app/mainwindow/urlload.h"

#include <exception>

bool IsDownloadAddress(const std::string& URL) { return IEGetURLType(URL) != 0; }

TIEDownloadSettings WindowDownloadSettings() {
  TIEDownloadSettings s;
  s.ConnectTimeout = 20;
  s.LowSpeedTime = 30;
  s.TotalTimeout = 300;
  s.MaxBytes = int64_t{256} << 20;
  return s;
}

TUrlDownload::TUrlDownload(std::string URL, TIEDownloadSettings settings)
    : FURL(std::move(URL)), FSettings(std::move(settings)) {
  // The settings point at this object's own flag, so the object must stay in place while the
  // worker runs.
  FSettings.Cancel = &FCancel;
  FWorker = std::thread([this] {
    std::string contentType;
    try {
      FSucceeded = IsDownloadAddress(FURL) &&
                   IEDownloadURL(FURL, FBody, {}, {}, {}, {}, nullptr, nullptr, contentType, FSettings);
    } catch (const std::exception&) {
      FSucceeded = false;
    }
    // Pairs with the acquire load in Done(): a caller that sees true also sees the finished body.
    FDone.store(true, std::memory_order_release);
  });
}

TUrlDownload::~TUrlDownload() {
  Cancel();
  if (FWorker.joinable()) FWorker.join();
}

bool TUrlDownload::Wait() {
  if (FWorker.joinable()) FWorker.join();
  // A cancel that comes after the last byte still makes the result false.
  return FSucceeded && !FCancel;
}
