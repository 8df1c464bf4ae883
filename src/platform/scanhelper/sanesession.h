#pragma once
// One SANE device, open in this process: its options set by name and its
// pages read whole. Used only by the helper program mvnscan, so that a
// backend that hangs or crashes takes only that process with it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scanner.h"

class TSaneSession {
public:
  TSaneSession() = default;
  ~TSaneSession() { Close(); }
  TSaneSession(const TSaneSession&) = delete;
  TSaneSession& operator=(const TSaneSession&) = delete;

  static std::vector<TIEScannerDevice> Devices();

  bool Open(const std::string& deviceName, const TIEScannerOptions& options);
  // Cancels what the device is doing and closes it.
  void Close();

  // Reads the next page, refused beyond maxPageBytes. On failure the scan is
  // left to Close to cancel, so that the failure can be told first.
  bool ScanPage(TIEScannedPage& page, const TIEScanProgress& progress, int64_t maxPageBytes);
  bool NoMoreDocuments() const { return FNoDocs; }
  const std::string& LastError() const { return FLastError; }

private:
  bool SetOption(const std::string& name, const std::string& value);
  double ResolutionOption(const char* name);
  void* FHandle = nullptr;
  std::string FLastError;
  bool FNoDocs = false;
};
