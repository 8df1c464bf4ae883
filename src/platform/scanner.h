#pragma once
// Scanners over SANE: the devices there are, and pages scanned from one of
// them with its options set by name. A page arrives as packed rows of gray or
// red-green-blue samples of 1, 8 or 16 bits, as SANE delivers them (1 bit: a
// set bit is black; 16 bits: the machine's byte order).
//
// SANE is one library per process: every TIEScanner shares it, and it stays
// set up until the process ends. Calls are made on one thread at a time.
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

  // The devices SANE finds (empty when SANE cannot be set up).
  static std::vector<TIEScannerDevice> Devices();

  // Opens the device (empty name: the first there is) and sets the options;
  // false with LastError when the device cannot be opened or an option does
  // not exist, is not settable, or does not take the value.
  bool Open(const std::string& deviceName, const TIEScannerOptions& options);
  void Close();
  bool IsOpen() const { return FHandle != nullptr; }

  // Scans the next page. False with LastError when the scan failed or was
  // stopped; NoMoreDocuments tells an empty feeder from a failure.
  bool ScanPage(TIEScannedPage& page, const TIEScanProgress& progress);
  bool NoMoreDocuments() const { return FNoDocs; }
  const std::string& LastError() const { return FLastError; }

  // A page is refused beyond this many bytes (default 1 GB).
  static int64_t MaxPageBytes;

private:
  bool SetOption(const std::string& name, const std::string& value);
  double ResolutionOption(const char* name);
  void* FHandle = nullptr;
  std::string FLastError;
  bool FNoDocs = false;
};
