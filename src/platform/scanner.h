#pragma once
// Scanners over SANE: the devices there are, and pages scanned from one of
// them with its options set by name. A page arrives as packed rows of gray or
// red-green-blue samples of 1, 8 or 16 bits, as SANE delivers them (1 bit: a
// set bit is black; 16 bits: the machine's byte order).
//
// SANE runs in a helper program beside ours, mvnscan, one process per open
// scanner: stopping a scan ends that process, so a backend that hangs or
// crashes while it cancels cannot take our process with it. Calls on one
// TIEScanner are made on one thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TIEScannerDevice {
  std::string Name, Vendor, Model, Type;
};

struct TIEScannedPage {
  int Width = 0, Height = 0;
  int Depth = 8;     // bits per sample: 1, 8 or 16
  int Channels = 1;  // 1 gray, 3 red-green-blue
  int64_t BytesPerLine = 0;
  double DpiX = 0, DpiY = 0;  // 0 when the device does not say
  std::vector<uint8_t> Data;  // Height rows of BytesPerLine bytes
};

// Options set before a scan, in order: name (as SANE names it, e.g.
// "resolution", "mode", "depth", "source", "br-x") and value as text
// ("300", "Color", "yes", "80.5").
using TIEScannerOptions = std::vector<std::pair<std::string, std::string>>;

// Percent done; answer false to stop the scan.
using TIEScanProgress = std::function<bool(int percent)>;

class TIEScanner {
public:
  TIEScanner() = default;
  ~TIEScanner();
  TIEScanner(const TIEScanner&) = delete;
  TIEScanner& operator=(const TIEScanner&) = delete;

  // The devices SANE finds (empty when SANE cannot be set up or mvnscan is
  // missing).
  static std::vector<TIEScannerDevice> Devices();

  // Opens the device (empty name: the first there is) and sets the options;
  // false with LastError when the device cannot be opened or an option does
  // not exist, is not settable, or does not take the value.
  bool Open(const std::string& deviceName, const TIEScannerOptions& options);
  // Lets the device cancel and close, waiting at most StopWaitSeconds.
  void Close();
  bool IsOpen() const { return FPid > 0; }

  // Scans the next page. False with LastError when the scan failed or was
  // stopped; NoMoreDocuments tells an empty feeder from a failure. A failure
  // or a stop closes the scanner: it returns once the device has cancelled,
  // or after StopWaitSeconds, when the helper is killed. While the helper is
  // silent, progress is asked again (with the last percentage) a few times a
  // second, so that a stop is never kept waiting; a helper silent for
  // SilenceSeconds is taken as hung: killed, and the scan failed.
  bool ScanPage(TIEScannedPage& page, const TIEScanProgress& progress);
  bool NoMoreDocuments() const { return FNoDocs; }
  const std::string& LastError() const { return FLastError; }

  // A page is refused beyond this many bytes (default 1 GB).
  static int64_t MaxPageBytes;
  // How long a closing device may take to cancel before its helper is killed
  // (default 3 s).
  static double StopWaitSeconds;
  // How long the helper may say nothing during a scan (default 120 s: a
  // device that warms its lamp or feeds a page says nothing for a while).
  static double SilenceSeconds;
  // The helper's process id while the scanner is open, else 0.
  int HelperProcess() const { return FPid; }

private:
  // Starts the helper; false with LastError when it cannot run.
  bool Start();
  // Closes the session and keeps message as LastError; returns false.
  bool Fail(const std::string& message);
  // Waits for the helper's next message while progress (asked again with
  // percent) lets it; false with LastError (the session closed) otherwise.
  bool AwaitMessage(const TIEScanProgress& progress, int percent);
  int FSocket = -1;
  int FPid = 0;
  std::string FLastError;
  bool FNoDocs = false;
};
