#include "gfl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/privatefolder.h"
#include "platform/process.h"
#include "platform/sandbox.h"

extern char** environ;

namespace {

std::mutex gMutex;
bool gLookedForInterpreter = false;
std::string gInterpreter;  // absolute path; empty when there is none

// The page count of the last file counted, while it stays unchanged.
struct TPageCountCache {
  std::string Path;
  int64_t Size = -1;
  int64_t ModifiedNs = -1;
  int32_t Count = 0;
} gPageCounts;

std::string Interpreter() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gLookedForInterpreter) {
    gInterpreter = FindProgram("gs");
    gLookedForInterpreter = true;
  }
  return gInterpreter;
}

// The options every run starts with: no prompts, no banner, and the file
// operators limited to what -dSAFER allows. Nothing may widen that: no
// -dNOSAFER and no --permit-file-* option is ever given, and GS_OPTIONS, which
// the interpreter would read as options, is removed from its environment.
std::vector<std::string> BaseArguments() { return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT"}; }

// -dSAFER still lets the document create, read, list, rename and delete files
// in the interpreter's temporary folder. Each run gets a fresh, empty folder
// of its own as that folder (privatefolder.h), removed with everything in it
// afterwards, or by the signal handler when we are ended first. The folder
// holds the interpreter's copy of the document, under a name that tells
// nothing of where the user keeps it; and the interpreter is sealed as a
// decoder worker is (sandbox.h) before it reads a byte: it reads the
// system's programs, resources and fonts, writes only in its folder, and
// opens no socket.
constexpr const char* kDocumentCopy = "document";

// The environment variables passed on: none that could widen the
// interpreter's rights (GS_OPTIONS, which it reads as options) or tell where
// the user works (PWD) or keeps things.
bool PassedOn(const std::string& name) {
  return name == "PATH" || name == "LANG" || name == "LANGUAGE" || name == "TZ" || name.rfind("LC_", 0) == 0;
}

// Those of our environment, the temporary folder and home the private one.
std::vector<std::string> InterpreterEnvironment(const std::string& tempFolder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (PassedOn(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const char* name : {"TMPDIR=", "TEMP=", "TMP=", "HOME="}) env.push_back(name + tempFolder);
  return env;
}

constexpr const char* kNoTemporaryFolder = "no private temporary folder for the interpreter";

// Why a run did not start.
TGflError StartFailure(const TProcessResult& run) {
  if (run.SealRefused) return GFL_ERROR_NOT_SEALED;
  return run.StartError.rfind(kNoTemporaryFolder, 0) == 0 ? GFL_ERROR_NO_TEMP_FOLDER : GFL_ERROR_NO_INTERPRETER;
}

// Seconds of processor time a run on a document of that many bytes may take.
double CpuSecondsFor(const TGflLoadParams& params, int64_t documentBytes) {
  const double sized = std::max(2.0, params.TimePerMegabyte * double(documentBytes) / double(1 << 20));
  return std::max(1.0, std::min(params.TimeLimit, sized));
}

// What an opened input file tells before any interpreter runs.
struct TInputFile {
  std::string Path;     // absolute
  int Descriptor = -1;  // open for reading while the loads run
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool IsPDF = false;

  TInputFile() = default;
  ~TInputFile() {
    if (Descriptor >= 0) ::close(Descriptor);
  }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
};

// Runs the interpreter with args on its copy of the file, sealed, within
// its limits; the caller sets the output limits. Not started when no
// private folder could be made and filled.
TProcessResult RunInterpreter(const std::string& gs, std::vector<std::string> args, TProcessOptions options,
                              const TGflLoadParams& params, const TInputFile& file) {
  TPrivateTempFolder temp("morvane-gs-");
  const std::string error =
      temp.Path().empty() ? temp.Error() : temp.CopyIn(file.Descriptor, file.Size, kDocumentCopy);
  if (!error.empty()) {
    TProcessResult none;
    none.StartError = kNoTemporaryFolder + (" (" + error + ")");
    return none;
  }
  TSealRules rules = ForkedProgramRules(temp.Path());
  rules.Read.push_back(gs);  // the interpreter given, wherever it lives
  const TPreparedSeal seal(rules);
  options.Seal = &seal;
  // A name of our own: never read as an option or a device.
  args.insert(args.end(), {"--", std::string("./") + kDocumentCopy});
  options.Environment = InterpreterEnvironment(temp.Path());
  options.WorkingDirectory = temp.Path();
  options.DieWithParent = true;
  options.MemoryLimit = params.MemoryLimit;
  options.FileSizeLimit = params.FileSizeLimit;
  options.OnStarted = [&temp](int pid) { temp.SetGroup(pid); };
  struct TGroupGuard {
    TPrivateTempFolder& Temp;
    ~TGroupGuard() { Temp.SetGroup(0); }
  } groupGuard{temp};
  // The processor time the document may cost; nothing looks at the clock
  // but the watch for an interpreter that stands still.
  options.CpuLimit = int64_t(std::ceil(CpuSecondsFor(params, file.Size)));
  options.TimeLimit = 0;
  options.StallSeconds = params.StallSeconds;
  TProcessResult run = RunProcess(gs, args, options);
  // The processor-time limit ends the child with SIGXCPU, then SIGKILL.
  if (!run.OutputOverflow && !run.Stalled && (run.Signal == SIGXCPU || run.Signal == SIGKILL)) run.TimedOut = true;
  if (run.Stalled) run.TimedOut = true;
  return run;
}

bool OpenInput(const std::string& fileName, TInputFile& file) {
  std::error_code ec;
  file.Path = std::filesystem::absolute(fileName, ec).string();
  if (ec || fileName.empty()) return false;
  const int fd = file.Descriptor = ::open(file.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char head[1024];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) return false;
  file.Size = st.st_size;
  file.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.IsPDF = memmem(head, size_t(n), "%PDF-", 5) != nullptr;
  return true;
}

// Counts the pages: a PDF from its page tree (the interpreter's document
// information), anything else by running every page through the bounding box
// device, which reports each page's box. 0 when the count cannot be had.
TGflError CountPages(const std::string& gs, const TInputFile& file, const TGflLoadParams& params, int32_t& count) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPageCounts.Path == file.Path && gPageCounts.Size == file.Size && gPageCounts.ModifiedNs == file.ModifiedNs) {
      count = gPageCounts.Count;
      return GFL_NO_ERROR;
    }
  }
  std::vector<std::string> args = BaseArguments();
  if (file.IsPDF)
    args.insert(args.end(), {"-dNODISPLAY", "-dPDFINFO", "-sstdout=%stderr"});
  else
    args.insert(args.end(), {"-sDEVICE=bbox", "-dEPSCrop"});
  TProcessOptions options;
  options.OutputLimit = 1 << 24;  // what the document itself prints
  options.ErrorLimit = 1 << 24;
  const TProcessResult run = RunInterpreter(gs, args, options, params, file);
  if (!run.Started) return StartFailure(run);
  if (run.TimedOut) return GFL_ERROR_TIMEOUT;

  count = 0;
  const std::string& text = run.Errors;
  if (file.IsPDF) {
    const std::string key = "File has ";
    const size_t at = text.find(key);
    if (at != std::string::npos) {
      int64_t n = 0;
      for (size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9' && n < (1 << 30); ++i)
        n = n * 10 + (text[i] - '0');
      count = int32_t(n);
    }
  } else {
    const std::string key = "%%HiResBoundingBox:";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
      if ((at == 0 || text[at - 1] == '\n') && count < INT32_MAX) ++count;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  gPageCounts = {file.Path, file.Size, file.ModifiedNs, count};
  return GFL_NO_ERROR;
}

// Reads one non-negative decimal number of a PPM header, after white space
// and comments. 1 when read, 0 when the data ends before it does, -1 when
// there is none or it exceeds limit.
int ReadPPMNumber(const std::string& s, size_t& pos, int64_t limit, int64_t& value) {
  for (;;) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos < s.size() && s[pos] == '#') {
      while (pos < s.size() && s[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  if (pos >= s.size()) return 0;
  if (s[pos] < '0' || s[pos] > '9') return -1;
  value = 0;
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
    value = value * 10 + (s[pos] - '0');
    if (value > limit) return -1;
  }
  return pos < s.size() ? 1 : 0;  // digits up to the end may go on
}

// The first image of binary PPM data (P6, maxval 255) as the interpreter
// writes it: the header, then each row straight into the target.
class TPPMReceiver {
public:
  TPPMReceiver(TGflRowTarget& target, int64_t maxPixels, bool swap)
      : FTarget(target), FMaxPixels(maxPixels), FSwap(swap) {}

  // False stops the interpreter: the data is no PPM, the page is too large
  // or cannot be taken (Failure tells), or far more came than the page.
  bool Take(const char* data, size_t size) {
    if (FRowBytes == 0) {
      FHeader.append(data, size);
      size_t start = 0;
      const int header = ParseHeader(start);
      if (header == 0) return FHeader.size() < kHeaderMax || Fail(GFL_ERROR_FILE_READ);
      if (header < 0) return Fail(GFL_ERROR_FILE_READ);
      if (FWidth > INT32_MAX || FHeight > INT32_MAX || FWidth * FHeight > FMaxPixels) return Fail(GFL_ERROR_NO_MEMORY);
      if (!FTarget.Begin(int32_t(FWidth), int32_t(FHeight))) return Fail(GFL_ERROR_NO_MEMORY);
      FRowBytes = 3 * FWidth;
      FRowPointer = FTarget.Row(0);
      const std::string rest = FHeader.substr(start);
      FHeader.clear();
      return Rows(rest.data(), rest.size());
    }
    return Rows(data, size);
  }
  bool Complete() const { return FRowBytes > 0 && FRow == FHeight; }
  bool AnyData() const { return FRowBytes > 0 || !FHeader.empty(); }
  TGflError Failure() const { return FFailure; }

private:
  static constexpr size_t kHeaderMax = 1 << 16;

  bool Fail(TGflError error) {
    FFailure = error;
    return false;
  }
  // 1 with the size and where the samples start, 0 when more must come, -1
  // when this is no such PPM.
  int ParseHeader(size_t& samples) {
    const std::string& s = FHeader;
    if (s.size() < 2) return 0;
    if (s[0] != 'P' || s[1] != '6') return -1;
    size_t pos = 2;
    int64_t maxValue = 0;
    constexpr int64_t kLimit = 1 << 30;
    for (int64_t* field : {&FWidth, &FHeight, &maxValue})
      if (const int r = ReadPPMNumber(s, pos, field == &maxValue ? 65535 : kLimit, *field); r <= 0) return r;
    if (FWidth < 1 || FHeight < 1 || maxValue != 255) return -1;
    samples = pos + 1;  // one white-space character ends the header
    return 1;
  }
  bool Rows(const char* data, size_t size) {
    while (size > 0 && FRow < FHeight) {
      const size_t n = size_t(std::min<int64_t>(int64_t(size), FRowBytes - FColumn));
      std::memcpy(FRowPointer + FColumn, data, n);
      data += n;
      size -= n;
      FColumn += int64_t(n);
      if (FColumn < FRowBytes) break;
      if (FSwap)
        for (uint8_t* p = FRowPointer; p < FRowPointer + FRowBytes; p += 3) std::swap(p[0], p[2]);
      FColumn = 0;
      if (++FRow < FHeight) FRowPointer = FTarget.Row(int32_t(FRow));
    }
    FExtra += size;
    return FExtra <= (1 << 20);
  }

  TGflRowTarget& FTarget;
  const int64_t FMaxPixels;
  const bool FSwap;
  std::string FHeader;
  int64_t FWidth = 0, FHeight = 0, FRowBytes = 0, FRow = 0, FColumn = 0;
  uint8_t* FRowPointer = nullptr;
  size_t FExtra = 0;
  TGflError FFailure = GFL_NO_ERROR;
};

// The rows into a TGflBitmap of the load parameters' padding.
class TGflBitmapRows : public TGflRowTarget {
public:
  TGflBitmapRows(TGflBitmap& bitmap, int64_t padding) : FBitmap(bitmap), FPadding(padding) {}
  bool Begin(int32_t width, int32_t height) override {
    FBitmap.Width = width;
    FBitmap.Height = height;
    FBitmap.BytesPerPixel = 3;
    FBitmap.BytesPerLine = (int64_t(width) * 3 + FPadding - 1) / FPadding * FPadding;
    try {
      FBitmap.Data.assign(size_t(FBitmap.BytesPerLine * height), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  uint8_t* Row(int32_t y) override { return FBitmap.Data.data() + FBitmap.BytesPerLine * y; }

private:
  TGflBitmap& FBitmap;
  const int64_t FPadding;
};

}  // namespace

TGflError gflLibraryInit(const std::string& interpreter) {
  std::lock_guard<std::mutex> lock(gMutex);
  gInterpreter = FindProgram(interpreter);
  gLookedForInterpreter = true;
  return gInterpreter.empty() ? GFL_ERROR_NO_INTERPRETER : GFL_NO_ERROR;
}

void gflLibraryExit() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLookedForInterpreter = false;
  gInterpreter.clear();
  gPageCounts = {};
}

void gflGetDefaultLoadParams(TGflLoadParams& params) { params = TGflLoadParams{}; }

TGflError gflLoadPage(const std::string& fileName, const TGflLoadParams& params, TGflRowTarget& target,
                      TGflFileInformation* info) {
  if ((params.ColorModel != GFL_RGB && params.ColorModel != GFL_BGR) || params.ImageWanted < 0 ||
      params.LinePadding > 256 || params.MaxPixels < 1)
    return GFL_ERROR_BAD_PARAMETERS;
  const std::string gs = Interpreter();
  if (gs.empty()) return GFL_ERROR_NO_INTERPRETER;
  TInputFile file;
  if (!OpenInput(fileName, file)) return GFL_ERROR_FILE_OPEN;

  if (info) {
    info->NumberOfImages = 0;
    const TGflError error = CountPages(gs, file, params, info->NumberOfImages);
    if (error != GFL_NO_ERROR) return error;
  }

  const std::string page = std::to_string(int64_t(params.ImageWanted) + 1);
  const int dpi = params.Resolution ? params.Resolution : GflDefaultResolution;
  std::vector<std::string> args = BaseArguments();
  args.insert(args.end(), {"-sDEVICE=ppmraw", "-r" + std::to_string(dpi), "-dTextAlphaBits=4",
                           "-dGraphicsAlphaBits=4", "-dEPSCrop", "-dFirstPage=" + page, "-dLastPage=" + page,
                           "-sstdout=%stderr", "-sOutputFile=-"});
  // The page goes into the target as it comes: it is never held twice.
  TPPMReceiver receiver(target, params.MaxPixels, params.ColorModel == GFL_BGR);
  TProcessOptions options;
  options.OutputSink = [&receiver](const char* data, size_t size) { return receiver.Take(data, size); };
  const TProcessResult run = RunInterpreter(gs, args, options, params, file);
  if (!run.Started) return StartFailure(run);
  if (run.TimedOut) return GFL_ERROR_TIMEOUT;
  // A page rendered before a later error in the document still counts.
  if (receiver.Complete()) return GFL_NO_ERROR;
  if (receiver.Failure() != GFL_NO_ERROR) return receiver.Failure();
  // No page at all from a sound run: the document is shorter than the page asked for.
  const bool noSuchPage = !receiver.AnyData() && run.ExitCode == 0 && params.ImageWanted > 0;
  return noSuchPage ? GFL_ERROR_BAD_PARAMETERS : GFL_ERROR_FILE_READ;
}

TGflError gflLoadBitmap(const std::string& fileName, std::unique_ptr<TGflBitmap>& bitmap,
                        const TGflLoadParams& params, TGflFileInformation* info) {
  bitmap.reset();
  auto result = std::make_unique<TGflBitmap>();
  result->Type = params.ColorModel;
  TGflBitmapRows rows(*result, params.LinePadding ? params.LinePadding : 1);
  const TGflError error = gflLoadPage(fileName, params, rows, info);
  if (error == GFL_NO_ERROR) bitmap = std::move(result);
  return error;
}

std::string gflGetErrorString(TGflError error) {
  switch (error) {
    case GFL_NO_ERROR: return "No error";
    case GFL_ERROR_FILE_OPEN: return "The file does not exist or cannot be read";
    case GFL_ERROR_NO_MEMORY: return "The page is too large at this resolution";
    case GFL_ERROR_FILE_READ: return "Ghostscript could not render the document";
    case GFL_ERROR_BAD_PARAMETERS: return "No such page, or unsupported load parameters";
    case GFL_ERROR_NO_INTERPRETER: return "Ghostscript (gs) is not installed";
    case GFL_ERROR_TIMEOUT: return "Ghostscript took too long to render the page";
    case GFL_ERROR_NO_TEMP_FOLDER: return "No private temporary folder for Ghostscript";
    case GFL_ERROR_NOT_SEALED: return "the decoder host cannot seal its workers";
    default: return "Unknown error";
  }
}

void gflFreeBitmap(std::unique_ptr<TGflBitmap>& bitmap) { bitmap.reset(); }
