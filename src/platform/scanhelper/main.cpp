// mvnscan: the scanning session of one TIEScanner, in a process of its own.
// It answers the program over the socket on descriptors 0 and 1 (see
// scannerprotocol.h). A backend may hang or crash while it cancels a scan;
// here that takes only this process, which the program then ends.
#include <signal.h>

#include "platform/scanhelper/sanesession.h"
#include "platform/scannerprotocol.h"

namespace {
constexpr int kIn = 0, kOut = 1;

bool Fail(scanproto::Kind kind, const std::string& text) {
  scanproto::TWriter w;
  w.Text(text);
  scanproto::SendMessage(kOut, kind, w);
  return false;
}

bool ListDevices() {
  const auto devices = TSaneSession::Devices();
  scanproto::TWriter w;
  w.Int(static_cast<int64_t>(devices.size()));
  for (const auto& d : devices) {
    w.Text(d.Name);
    w.Text(d.Vendor);
    w.Text(d.Model);
    w.Text(d.Type);
  }
  return scanproto::SendMessage(kOut, scanproto::DeviceList, w);
}

bool OpenDevice(TSaneSession& session, const std::vector<uint8_t>& payload) {
  scanproto::TReader r(payload);
  std::string device;
  int64_t count = 0;
  if (!r.Text(device) || !r.Int(count) || count < 0) return Fail(scanproto::Failed, "bad request");
  TIEScannerOptions options;
  for (int64_t i = 0; i < count; ++i) {
    std::string name, value;
    if (!r.Text(name) || !r.Text(value)) return Fail(scanproto::Failed, "bad request");
    options.emplace_back(std::move(name), std::move(value));
  }
  if (!session.Open(device, options)) return Fail(scanproto::Failed, session.LastError());
  return scanproto::SendMessage(kOut, scanproto::Ready);
}

bool ScanPage(TSaneSession& session, const std::vector<uint8_t>& payload) {
  scanproto::TReader r(payload);
  int64_t maxPageBytes = 0;
  if (!r.Int(maxPageBytes)) return Fail(scanproto::Failed, "bad request");
  // A progress message that cannot be sent means the program stopped the scan.
  auto progress = [](int percent) {
    scanproto::TWriter w;
    w.Int(percent);
    return scanproto::SendMessage(kOut, scanproto::Progress, w);
  };
  TIEScannedPage page;
  if (!session.ScanPage(page, progress, maxPageBytes))
    return Fail(session.NoMoreDocuments() ? scanproto::NoDocuments : scanproto::Failed, session.LastError());
  scanproto::TWriter w;
  for (int64_t v : {int64_t(page.Width), int64_t(page.Height), int64_t(page.Depth), int64_t(page.Channels),
                    page.BytesPerLine})
    w.Int(v);
  w.Real(page.DpiX);
  w.Real(page.DpiY);
  return scanproto::SendMessage(kOut, scanproto::Page, w) &&
         scanproto::SendMessage(kOut, scanproto::PageData, page.Data.data(), page.Data.size());
}
}  // namespace

int main() {
  // A backend's reader may write to a pipe we have closed.
  signal(SIGPIPE, SIG_IGN);
  TSaneSession session;
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  bool going = true;
  while (going && scanproto::ReceiveMessage(kIn, kind, payload, scanproto::MaxSmallMessage)) {
    switch (kind) {
      case scanproto::Devices: going = ListDevices(); break;
      case scanproto::Open: going = OpenDevice(session, payload); break;
      case scanproto::Scan: going = ScanPage(session, payload); break;
      default: going = Fail(scanproto::Failed, "bad request"); break;
    }
  }
  session.Close();
  return 0;
}
