// Scanners: the program's side of a scanning session held by mvnscan.
#include "platform/scanner.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/scannerprotocol.h"
#include "platform/sysinfo.h"

// Runs the scanning helper as a child process, sends it requests over a socket pair and checks its
// answers before handing them on. Start sets FSocket and FPid together and Close clears both, so
// FPid alone tells whether a session is open. ScanPage sends one request, then takes progress
// messages until a page or a failure comes, with AwaitMessage before each so that the caller can
// stop. Once the helper runs, an error in Open or ScanPage goes through Fail, which ends the
// session: the scanner must be opened again before the next scan.
extern char** environ;

// Sent along with each scan request and checked again against the answer. Like the two below, it
// is shared by all scanners in the process.
int64_t TIEScanner::MaxPageBytes = int64_t(1) << 30;
double TIEScanner::StopWaitSeconds = 3;
double TIEScanner::SilenceSeconds = 120;

namespace {
const char* const kHelperEnded = "the scanning helper ended unexpectedly";

// Falls back to a general text when the payload holds no readable message or an empty one, so
// LastError is not left blank.
std::string FailureText(const std::vector<uint8_t>& payload) {
  scanproto::TReader r(payload);
  std::string text;
  return r.Text(text) && !text.empty() ? text : "scan failed";
}

// Waits until the helper has exited, at most waitSeconds; then kills it.
void Reap(int pid, double waitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // An error other than an interruption means there is no such child left to wait for.
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (r == 0 && std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  // A killed child stays a zombie until it is collected, so this wait blocks, and starts again
  // when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}
}  // namespace

TIEScanner::~TIEScanner() { Close(); }

bool TIEScanner::Start() {
  Close();
  const std::string helper = SysProgramFolder() + "mvnscan";
  if (::access(helper.c_str(), X_OK) != 0) {
    FLastError = "the scanning helper " + helper + " is missing";
    return false;
  }
  int sv[2];
  // Close-on-exec keeps both ends out of other programs this process starts. The copies made by
  // dup2 below lose the flag, so the helper keeps them.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    FLastError = std::string("cannot start the scanning helper: ") + std::strerror(errno);
    return false;
  }
  // The helper talks over the socket on its standard input and output, and
  // starts with no other descriptor of ours and the default signal handling.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
  // Must follow the two dup2 actions: actions run in order, and this one closes sv[1] itself.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number and does not set errno, hence strerror(rc) below.
  const int rc = posix_spawn(&pid, helper.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    FLastError = "cannot start " + helper + ": " + std::strerror(rc);
    return false;
  }
  // Only our end is kept. With sv[1] closed here, the helper's exit shows as the end of the
  // stream.
  FSocket = sv[0];
  FPid = pid;
  // No read waits longer than the silence a helper may keep.
  timeval silence{};
  // Splits the seconds into whole and millionths: 2.5 gives 2 and 500000.
  silence.tv_sec = time_t(SilenceSeconds);
  silence.tv_usec = suseconds_t((SilenceSeconds - double(silence.tv_sec)) * 1e6);
  // A timeout of zero would mean waiting without end, so the shortest one stands in for it.
  if (silence.tv_sec == 0 && silence.tv_usec == 0) silence.tv_usec = 1;
  ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
  return true;
}

void TIEScanner::Close() {
  // The end of the socket tells the helper to cancel, close the device and
  // exit; a helper stuck in its backend is killed.
  if (FSocket >= 0) {
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FSocket = -1;
  }
  // Comes after the socket is closed, since that is what makes the helper leave by itself; the
  // other way round, an idle helper would use up the whole wait.
  if (FPid > 0) Reap(FPid, StopWaitSeconds);
  FPid = 0;
}

bool TIEScanner::Fail(const std::string& message) {
  // Closing may take up to StopWaitSeconds, so the caller hears of the failure only when the
  // helper is gone.
  Close();
  FLastError = message;
  return false;
}

// Uses a session of its own, which the destructor closes on every return, so an open scanner
// elsewhere is not disturbed. Failures show only as an empty or shorter list.
std::vector<TIEScannerDevice> TIEScanner::Devices() {
  std::vector<TIEScannerDevice> result;
  TIEScanner session;
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  if (!session.Start() || !scanproto::SendMessage(session.FSocket, scanproto::Devices) ||
      !scanproto::ReceiveMessage(session.FSocket, kind, payload, scanproto::MaxSmallMessage) ||
      kind != scanproto::DeviceList)
    return result;
  scanproto::TReader r(payload);
  int64_t count = 0;
  if (!r.Int(count)) return result;
  for (int64_t i = 0; i < count; ++i) {
    TIEScannerDevice d;
    // A list that breaks off keeps the devices read in full before that point.
    if (!r.Text(d.Name) || !r.Text(d.Vendor) || !r.Text(d.Model) || !r.Text(d.Type)) break;
    result.push_back(std::move(d));
  }
  return result;
}

bool TIEScanner::Open(const std::string& deviceName, const TIEScannerOptions& options) {
  FLastError.clear();
  FNoDocs = false;
  // Start has already written LastError and left nothing open, so Fail is not needed.
  if (!Start()) return false;
  scanproto::TWriter w;
  w.Text(deviceName);
  w.Int(static_cast<int64_t>(options.size()));
  for (const auto& [name, value] : options) {
    w.Text(name);
    w.Text(value);
  }
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  if (!scanproto::SendMessage(FSocket, scanproto::Open, w) ||
      !scanproto::ReceiveMessage(FSocket, kind, payload, scanproto::MaxSmallMessage))
    return Fail(kHelperEnded);
  if (kind == scanproto::Ready) return true;
  return Fail(kind == scanproto::Failed ? FailureText(payload) : kHelperEnded);
}

bool TIEScanner::AwaitMessage(const TIEScanProgress& progress, int percent) {
  // The silence is counted anew for each message, so a long scan may go on as long as the helper
  // keeps reporting.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{FSocket, POLLIN, 0};
    // A closed connection also counts as ready; the read that follows then finds the end.
    // Otherwise progress is asked about four times a second.
    if (::poll(&p, 1, 250) > 0) return true;
    if (progress && !progress(percent)) return Fail("scan stopped");
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= SilenceSeconds)
      return Fail("the scanner stopped answering");
  }
}

bool TIEScanner::ScanPage(TIEScannedPage& page, const TIEScanProgress& progress) {
  FLastError.clear();
  FNoDocs = false;
  if (!IsOpen()) {
    FLastError = "no scanner is open";
    return false;
  }
  scanproto::TWriter request;
  request.Int(MaxPageBytes);
  if (!scanproto::SendMessage(FSocket, scanproto::Scan, request)) return Fail(kHelperEnded);
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  int shown = 0;  // the last percentage
  for (;;) {
    if (!AwaitMessage(progress, shown)) return false;
    if (!scanproto::ReceiveMessage(FSocket, kind, payload, scanproto::MaxSmallMessage)) return Fail(kHelperEnded);
    scanproto::TReader r(payload);
    switch (kind) {
      case scanproto::Progress: {
        int64_t percent = 0;
        if (!r.Int(percent)) return Fail(kHelperEnded);
        shown = static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
        if (progress && !progress(shown)) return Fail("scan stopped");
        break;
      }
      case scanproto::NoDocuments:
        // Fail and Close leave this flag alone, so the caller can still read it once the session
        // is closed.
        FNoDocs = true;
        return Fail(FailureText(payload));
      case scanproto::Failed:
        return Fail(FailureText(payload));
      case scanproto::Page: {
        // The helper is ours, but what it hands on came from a device.
        TIEScannedPage result;
        int64_t w = 0, h = 0, depth = 0, channels = 0;
        if (!r.Int(w) || !r.Int(h) || !r.Int(depth) || !r.Int(channels) || !r.Int(result.BytesPerLine) ||
            !r.Real(result.DpiX) || !r.Real(result.DpiY))
          return Fail(kHelperEnded);
        const int64_t bpl = result.BytesPerLine;
        // The order matters: w is bounded before it is multiplied, and bpl is at least 1 before it
        // divides. Dividing the limit keeps bpl * h from overflowing: with 7440 bytes a line, the
        // default limit allows 144320 rows.
        if (w <= 0 || w > 1000000 || h <= 0 || (depth != 1 && depth != 8 && depth != 16) ||
            (channels != 1 && channels != 3) || bpl < (w * channels * depth + 7) / 8 || h > MaxPageBytes / bpl)
          return Fail("scan failed: bad page size");
        result.Width = static_cast<int>(w);
        result.Height = static_cast<int>(h);
        result.Depth = static_cast<int>(depth);
        result.Channels = static_cast<int>(channels);
        const uint64_t bytes = static_cast<uint64_t>(bpl * h);
        // The samples follow in a message of their own, which must have exactly the size worked
        // out from the header, so that Data holds Height full rows.
        if (!scanproto::ReceiveMessage(FSocket, kind, result.Data, bytes) || kind != scanproto::PageData ||
            result.Data.size() != bytes)
          return Fail(kHelperEnded);
        page = std::move(result);
        return true;
      }
      default:
        return Fail(kHelperEnded);
    }
  }
}
