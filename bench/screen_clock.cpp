// Times a picture viewer as a person sees it, on a real X server (the window
// jobs run it on Xvfb with openbox, bench/jobs/viewer_common.inc): from the
// start of the viewer's process until its first picture is on the screen,
// then, after each key press that steps to the next picture, until that one
// is on the screen. Any viewer, ours or a peer, is timed the same way.
//
//   screen_clock --record=DIR [--steps=N] [--key=KEYSYM] -- COMMAND ARG...
//     runs the viewer and, after its start and after each of N steps, waits
//     until the screen has not changed for a while; each settled screen is
//     the reference of that picture (DIR/screenK.ppm, full size, for a person
//     to look at, and its block means). Fails when a settled screen does not
//     differ from the one before it (the viewer showed nothing new).
//   screen_clock --refs=DIR [--steps=N] [--key=KEYSYM] [--dwell=MS] -- COMMAND ARG...
//     the timed run: prints "open MS" once the screen matches reference 0,
//     then for each step waits DWELL ms (a person looking at the picture;
//     the viewer may work ahead meanwhile), presses KEY and prints
//     "step K MS CPU" once the screen matches reference K (CPU: the
//     processor time of the viewer's processes over the step, in ms, at the
//     kernel's 10 ms resolution; "open MS CPU" likewise). A screen matches when
//     nearly every 8 x 8 block of the screen's middle part (where every
//     viewer's fitted picture lies, away from tool bars and side panels) has
//     the reference's mean colour within a few levels, so that the preview
//     a viewer may paint before its final filter already counts as shown.
//   Exit status 0 only when every picture came within --timeout=MS (default
//   20000); the viewer is ended with SIGTERM afterwards.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

constexpr int kBlock = 8;          // block side in screen pixels
constexpr int kLevels = 10;        // a block matches when each channel mean is within this
constexpr double kMatching = 0.97; // share of the middle's blocks that must match
constexpr int kSettleMs = 1500;    // a screen unchanged this long has settled

// The screen through shared memory: the whole of it, or only its middle
// part (the central 60 % of either side, all that TBlocks reads: a third of
// the copying, so that the polls leave the X server to the viewer).
class TScreen {
public:
  bool Open() {
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay || !XShmQueryExtension(FDisplay)) return false;
    const int screen = DefaultScreen(FDisplay);
    FRoot = RootWindow(FDisplay, screen);
    FWidth = DisplayWidth(FDisplay, screen), FHeight = DisplayHeight(FDisplay, screen);
    Visual* visual = DefaultVisual(FDisplay, screen);
    const int depth = DefaultDepth(FDisplay, screen);
    FWhole = XShmCreateImage(FDisplay, visual, depth, ZPixmap, nullptr, &FShm, FWidth, FHeight);
    FMiddle = XShmCreateImage(FDisplay, visual, depth, ZPixmap, nullptr, &FShm, MiddleWidth(), MiddleHeight());
    if (!FWhole || !FMiddle || FWhole->bits_per_pixel != 32 || FMiddle->bits_per_pixel != 32) return false;
    FShm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(FWhole->bytes_per_line) * FHeight, IPC_CREAT | 0600);
    if (FShm.shmid < 0) return false;
    FShm.shmaddr = FWhole->data = FMiddle->data = static_cast<char*>(shmat(FShm.shmid, nullptr, 0));
    FShm.readOnly = False;
    const bool attached = XShmAttach(FDisplay, &FShm);
    XSync(FDisplay, False);
    shmctl(FShm.shmid, IPC_RMID, nullptr);  // goes when both sides detach
    return attached;
  }
  ~TScreen() {
    if (FShm.shmaddr) {
      XShmDetach(FDisplay, &FShm);
      shmdt(FShm.shmaddr);
    }
    for (XImage* image : {FWhole, FMiddle})
      if (image) image->data = nullptr, XDestroyImage(image);
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool Grab(bool whole = false) {
    FCurrent = whole ? FWhole : FMiddle;
    FOriginX = whole ? 0 : MiddleX(), FOriginY = whole ? 0 : MiddleY();
    return XShmGetImage(FDisplay, FRoot, FCurrent, FOriginX, FOriginY, AllPlanes);
  }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int MiddleX() const { return FWidth / 5; }
  int MiddleY() const { return FHeight / 5; }
  int MiddleWidth() const { return FWidth * 3 / 5; }
  int MiddleHeight() const { return FHeight * 3 / 5; }
  // Blue, green, red and a pad byte of screen pixel (x, y), inside what was grabbed.
  const uint8_t* At(int x, int y) const {
    return reinterpret_cast<const uint8_t*>(FCurrent->data) + static_cast<size_t>(y - FOriginY) * FCurrent->bytes_per_line +
           static_cast<size_t>(x - FOriginX) * 4;
  }
  // Presses and releases the key named by its keysym ("Next", "Right", "space").
  bool Press(const std::string& keysym) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(FDisplay, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(FDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, code, False, CurrentTime);
    XFlush(FDisplay);
    return true;
  }

private:
  Display* FDisplay = nullptr;
  Window FRoot = 0;
  int FWidth = 0, FHeight = 0;
  XImage *FWhole = nullptr, *FMiddle = nullptr, *FCurrent = nullptr;
  int FOriginX = 0, FOriginY = 0;
  XShmSegmentInfo FShm{};
};

// Mean blue, green and red of each 8 x 8 block of the screen's middle part.
struct TBlocks {
  int Columns = 0, Rows = 0;
  std::vector<uint8_t> Means;  // 3 a block

  static TBlocks Of(const TScreen& screen) {
    TBlocks b;
    const int x0 = screen.MiddleX(), y0 = screen.MiddleY();
    b.Columns = screen.MiddleWidth() / kBlock, b.Rows = screen.MiddleHeight() / kBlock;
    b.Means.assign(static_cast<size_t>(b.Columns) * b.Rows * 3, 0);
    std::vector<uint32_t> sums(static_cast<size_t>(b.Columns) * 3);
    for (int by = 0; by < b.Rows; ++by) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int y = y0 + by * kBlock; y < y0 + (by + 1) * kBlock; ++y) {
        const uint8_t* p = screen.At(x0, y);
        for (int bx = 0; bx < b.Columns; ++bx)
          for (int i = 0; i < kBlock; ++i, p += 4)
            sums[bx * 3] += p[0], sums[bx * 3 + 1] += p[1], sums[bx * 3 + 2] += p[2];
      }
      for (int i = 0; i < b.Columns * 3; ++i)
        b.Means[(static_cast<size_t>(by) * b.Columns * 3) + i] = static_cast<uint8_t>(sums[i] / (kBlock * kBlock));
    }
    return b;
  }
  // The share of blocks whose channel means are all within kLevels of other's.
  double Agreement(const TBlocks& other) const {
    if (other.Means.size() != Means.size() || Means.empty()) return 0;
    size_t same = 0;
    for (size_t i = 0; i < Means.size(); i += 3) {
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(Means[i + c] - other.Means[i + c]) <= kLevels;
      same += close;
    }
    return static_cast<double>(same) / static_cast<double>(Means.size() / 3);
  }
  bool Save(const std::string& name) const {
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << Columns << ' ' << Rows << "\n255\n";
    for (size_t i = 0; i < Means.size(); i += 3) out.put(Means[i + 2]).put(Means[i + 1]).put(Means[i]);
    return static_cast<bool>(out);
  }
  static bool Load(const std::string& name, TBlocks& b) {
    std::ifstream in(name, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> b.Columns >> b.Rows >> maximum) || magic != "P6" || maximum != 255 || b.Columns <= 0 ||
        b.Rows <= 0 || b.Columns > 4096 || b.Rows > 4096)
      return false;
    in.get();
    b.Means.resize(static_cast<size_t>(b.Columns) * b.Rows * 3);
    for (size_t i = 0; i < b.Means.size(); i += 3) {
      char rgb[3];
      if (!in.read(rgb, 3)) return false;
      b.Means[i] = static_cast<uint8_t>(rgb[2]), b.Means[i + 1] = static_cast<uint8_t>(rgb[1]),
      b.Means[i + 2] = static_cast<uint8_t>(rgb[0]);
    }
    return true;
  }
};

bool SaveScreen(const TScreen& screen, const std::string& name) {
  std::ofstream out(name, std::ios::binary);
  out << "P6\n" << screen.Width() << ' ' << screen.Height() << "\n255\n";
  std::vector<char> row(static_cast<size_t>(screen.Width()) * 3);
  for (int y = 0; y < screen.Height(); ++y) {
    const uint8_t* p = screen.At(0, y);
    for (int x = 0; x < screen.Width(); ++x, p += 4)
      row[x * 3] = static_cast<char>(p[2]), row[x * 3 + 1] = static_cast<char>(p[1]), row[x * 3 + 2] = static_cast<char>(p[0]);
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

// Waits until the screen differs from before and has then not changed for
// kSettleMs; false at the deadline.
bool WaitSettled(TScreen& screen, const TBlocks& before, TBlocks& settled, double timeoutMs) {
  const auto start = Clock::now();
  auto since = Clock::now();
  if (!screen.Grab()) return false;
  settled = TBlocks::Of(screen);
  while (Millis(start) < timeoutMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!screen.Grab()) return false;
    TBlocks now = TBlocks::Of(screen);
    if (now.Means != settled.Means || now.Agreement(before) >= kMatching) settled = std::move(now), since = Clock::now();
    else if (Millis(since) >= kSettleMs) return true;
  }
  return false;
}

// Waits until the screen matches the reference; the time in ms, or -1 at the deadline.
double WaitMatch(TScreen& screen, const TBlocks& reference, Clock::time_point since, double timeoutMs) {
  while (Millis(since) < timeoutMs) {
    if (!screen.Grab()) return -1;
    if (TBlocks::Of(screen).Agreement(reference) >= kMatching) return Millis(since);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Processor time in ms of the processes of group pgid, with their waited-for children.
double GroupCpuMs(pid_t pgid) {
  static const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double ticks = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    std::vector<std::string> f;  // from the state (field 3) on
    while (f.size() < 15 && fields >> field) f.push_back(field);
    if (f.size() < 15 || std::atol(f[2].c_str()) != pgid) continue;
    for (int i = 11; i <= 14; ++i) ticks += std::atof(f[i].c_str());  // utime stime cutime cstime
  }
  closedir(proc);
  return ticks * tick;
}

pid_t Start(char** command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string record, refs, key = "Next";
  int steps = 0, dwell = 400;
  double timeout = 20000;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--record=", 0) == 0) record = a.substr(9);
    else if (a.rfind("--refs=", 0) == 0) refs = a.substr(7);
    else if (a.rfind("--steps=", 0) == 0) steps = std::atoi(a.c_str() + 8);
    else if (a.rfind("--key=", 0) == 0) key = a.substr(6);
    else if (a.rfind("--dwell=", 0) == 0) dwell = std::atoi(a.c_str() + 8);
    else if (a.rfind("--timeout=", 0) == 0) timeout = std::atof(a.c_str() + 10);
    else break;
  }
  if (i >= argc - 1 || std::strcmp(argv[i], "--") != 0 || record.empty() == refs.empty()) {
    std::fprintf(stderr,
                 "usage: screen_clock --record=DIR|--refs=DIR [--steps=N] [--key=KEYSYM] [--dwell=MS] "
                 "[--timeout=MS] -- COMMAND ARG...\n");
    return 2;
  }
  char** command = argv + i + 1;
  TScreen screen;
  if (!screen.Open()) {
    std::fprintf(stderr, "screen_clock: no X display with shared memory images\n");
    return 2;
  }
  int status = 0;
  if (!record.empty()) {
    if (!screen.Grab()) return 2;
    TBlocks before = TBlocks::Of(screen), settled;
    const pid_t pid = Start(command);
    for (int step = 0; step <= steps && status == 0; ++step) {
      if (step > 0 && !screen.Press(key)) {
        std::fprintf(stderr, "screen_clock: no key %s\n", key.c_str());
        status = 2;
        break;
      }
      const bool ok = WaitSettled(screen, before, settled, timeout);
      const double changed = 1 - settled.Agreement(before);
      const std::string name = record + "/screen" + std::to_string(step);
      if (!ok || changed < 0.5) {
        std::fprintf(stderr, "screen_clock: after %s the screen %s (%.0f %% of the middle changed); see %s.ppm\n",
                     step ? "the step" : "the start", ok ? "did not change" : "did not settle", changed * 100,
                     name.c_str());
        status = 1;
      }
      if (!screen.Grab(true) || !SaveScreen(screen, name + ".ppm") || !settled.Save(name + ".blocks")) status = 2;
      before = settled;
    }
    Stop(pid);
    return status;
  }
  std::vector<TBlocks> references(steps + 1);
  for (int step = 0; step <= steps; ++step)
    if (!TBlocks::Load(refs + "/screen" + std::to_string(step) + ".blocks", references[step])) {
      std::fprintf(stderr, "screen_clock: no reference %s/screen%d.blocks (run --record first)\n", refs.c_str(), step);
      return 2;
    }
  const auto start = Clock::now();
  const pid_t pid = Start(command);
  double ms = WaitMatch(screen, references[0], start, timeout);
  if (ms < 0) status = 1;
  std::printf("open %.1f %.0f\n", ms, GroupCpuMs(pid));
  for (int step = 1; step <= steps && status == 0; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwell));
    const double cpu = GroupCpuMs(pid);
    const auto pressed = Clock::now();
    if (!screen.Press(key)) {
      status = 2;
      break;
    }
    ms = WaitMatch(screen, references[step], pressed, timeout);
    if (ms < 0) status = 1;
    std::printf("step %d %.1f %.0f\n", step, ms, GroupCpuMs(pid) - cpu);
  }
  std::fflush(stdout);
  Stop(pid);
  if (status) std::fprintf(stderr, "screen_clock: a picture did not come within %.0f ms\n", timeout);
  return status;
}
