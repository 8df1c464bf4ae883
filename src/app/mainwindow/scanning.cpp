/*
 * Gets one scanned page into an I/O object, from stored settings to finished bitmap.
 * ScanRequestFromOptions fills the request, ScanOptionChoices turns it into option sets of falling
 * demands, and ScanOnePage opens the device with the first set it accepts, scans and converts. The
 * I/O object receives the image as the very last step, so a failed or stopped scan leaves its
 * image alone.
 */
#include "app/mainwindow/scanning.h"

#include <cmath>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iescan.h"
#include "platform/formstorage.h"
#include "platform/inifile.h"
#include "platform/settings.h"

bool ScanRequestFromOptions(const TIniFile& settings, TScanRequest& request, std::string& bad) {
  // X is stored before Y is checked, so after a failure on Y the request already holds the new
  // DpiX.
  for (auto [key, value] : {std::pair{"dpixv_Text", &request.DpiX}, std::pair{"dpiyv_Text", &request.DpiY}}) {
    const std::string text = settings.ReadString("options", key, "300");
    int32_t number = 0;
    if (!TFormValues::TextToInt(text, number)) {
      bad = text;
      return false;
    }
    *value = number;
  }
  request.Duplex = settings.ReadString("options", "duplex_Checked", "False") == "True";
  return true;
}

// For 300 x 600 with duplex this gives four sets: both resolutions with duplex, 300 with duplex,
// both without, 300 alone. For 300 x 300 without duplex all four are equal and one remains.
std::vector<TIEScannerOptions> ScanOptionChoices(const TScanRequest& request) {
  const TIEScannerOptions resolution = {{"resolution", std::to_string(request.DpiX)}};
  TIEScannerOptions both = resolution;
  if (request.DpiY != request.DpiX) both.push_back({"y-resolution", std::to_string(request.DpiY)});
  std::vector<TIEScannerOptions> choices;
  const auto add = [&choices](TIEScannerOptions options, bool duplex) {
    if (duplex) options.push_back({"source", "ADF Duplex"});
    for (const TIEScannerOptions& c : choices)
      if (c == options) return;
    choices.push_back(std::move(options));
  };
  add(both, request.Duplex);
  add(resolution, request.Duplex);
  add(both, false);
  add(resolution, false);
  return choices;
}

bool ScanOnePage(const TScanRequest& request, TIEImageIO& io, const TIEScanProgress& progress, std::string& error,
                 bool& stopped) {
  stopped = false;
  TIEScanner scanner;
  bool open = false;
  for (const TIEScannerOptions& options : ScanOptionChoices(request)) {
    if ((open = scanner.Open(request.Device, options))) break;
    // A later set may still open the device, so error can hold text from a failed try although the
    // scan succeeds; it counts only when the result is false.
    error = scanner.LastError();
    // Only an option the device lacks or refuses is worth another try.
    if (error.find("scanner option") == std::string::npos && error.find("no option") == std::string::npos) break;
  }
  if (!open) return false;
  TIEScannedPage page;
  bool wantedStop = false;
  const bool scanned = scanner.ScanPage(page, [&](int percent) {
    // Remembered because ScanPage returns false both for a requested stop and for a device
    // failure; a stop is reported with an empty error.
    wantedStop = !progress(percent);
    return !wantedStop;
  });
  scanner.Close();
  if (!scanned) {
    stopped = wantedStop;
    error = stopped ? std::string() : scanner.LastError();
    return false;
  }
  TIEBitmap bitmap;
  if (!IEScannedPageToBitmap(page, bitmap, io.Params.ISNATIVEPIXELFORMAT)) {
    error = "the scanned page cannot be read";
    return false;
  }
  // A device value of 299.7 becomes 300; 0 or less means unknown and gives the requested value.
  const auto dpi = [](double device, int asked) { return device > 0 ? static_cast<int>(std::lround(device)) : asked; };
  io.TakeAcquiredBitmap(bitmap, dpi(page.DpiX, request.DpiX), dpi(page.DpiY, request.DpiY));
  return true;
}

std::string StoredScannerDevice() { return ReadSettings().ReadString("scanner", "Device", ""); }

bool StoreScannerDevice(const std::string& device) {
  return UpdateSettings([&device](TIniFile& settings) { settings.WriteString("scanner", "Device", device); });
}
