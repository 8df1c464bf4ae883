#pragma once
// Taking one page from a scanner into a fresh I/O object, with the Options'
// resolution and duplex. The scan does not touch the shown image: only a
// page that arrived whole replaces it, metadata and all.
#include <string>
#include <vector>

#include "platform/scanner.h"

class TIniFile;
class TIEImageIO;

struct TScanRequest {
  std::string Device;  // SANE's name; empty: the first device found
  int DpiX = 300, DpiY = 300;
  bool Duplex = false;
};

// The Options' "DPI-X:", "DPI-Y:" and "Enable Duplex" as stored in
// settings. False, with the text that is no whole number in bad, when one of
// the resolutions is none.
bool ScanRequestFromOptions(const TIniFile& settings, TScanRequest& request, std::string& bad);

// The option sets to open the device with, the wanted one first; then
// without what a device may lack: a Y resolution of its own, then a duplex
// feeder (a simplex device scans one side).
std::vector<TIEScannerOptions> ScanOptionChoices(const TScanRequest& request);

// Scans one page into io as its image, with the page's resolution (the
// requested one where the device does not say). progress is called from the
// scanning thread; answering false stops. False with the reason in error
// when nothing came (stopped is then true when progress stopped it).
bool ScanOnePage(const TScanRequest& request, TIEImageIO& io, const TIEScanProgress& progress, std::string& error,
                 bool& stopped);

// The scanner chosen with "Select scanner..." (section "scanner", "Device").
std::string StoredScannerDevice();
bool StoreScannerDevice(const std::string& device);
