#pragma once
// Loading a picture from an address: the download runs on a worker thread
// with the limits of the window (http, https and ftp only, also on
// redirects; certificates checked; connect, stall and total time limits; a
// size limit) and can be cancelled. The bytes are decoded afterwards like
// any file's.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/download.h"
#include "platform/stream.h"

// True for an address this command downloads (http://, https://, ftp://).
bool IsDownloadAddress(const std::string& URL);
// The window's limits: 20 s to connect, 30 s stalled, 300 s in all, 256 MiB.
TIEDownloadSettings WindowDownloadSettings();

class TUrlDownload {
public:
  // Starts the download at once.
  TUrlDownload(std::string URL, TIEDownloadSettings settings = WindowDownloadSettings());
  ~TUrlDownload();  // cancels and waits
  TUrlDownload(const TUrlDownload&) = delete;
  TUrlDownload& operator=(const TUrlDownload&) = delete;

  void Cancel() { FCancel = true; }
  bool Cancelled() const { return FCancel; }
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // Waits for the end; true when the whole body arrived.
  bool Wait();
  // The body (after Done).
  TMemoryStream& Body() { return FBody; }

private:
  std::string FURL;
  TIEDownloadSettings FSettings;
  TMemoryStream FBody;
  std::atomic<bool> FCancel{false}, FDone{false};
  bool FSucceeded = false;
  std::thread FWorker;
};
