#include "gfl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/process.h"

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
// of its own (0700) as that folder, removed with everything in it afterwards.
class TPrivateTempFolder {
public:
  TPrivateTempFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "morvane-gs-XXXXXX").string();
    if (ec) pattern = "/tmp/morvane-gs-XXXXXX";
    if (::mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TPrivateTempFolder() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TPrivateTempFolder(const TPrivateTempFolder&) = delete;
  TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;  // empty when none could be made
};

// Our environment without what would widen the interpreter's rights, its
// temporary folder the private one.
std::vector<std::string> InterpreterEnvironment(const std::string& tempFolder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "GS_OPTIONS" && name != "TMPDIR" && name != "TEMP" && name != "TMP") env.push_back(entry);
  }
  for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) env.push_back(name + tempFolder);
  return env;
}

// Runs the interpreter on a document in its sandbox; the caller sets the time
// and output limits. Not started when no private folder could be made.
TProcessResult RunInterpreter(const std::string& gs, const std::vector<std::string>& args, TProcessOptions options,
                              int64_t memoryLimit) {
  const TPrivateTempFolder temp;
  if (temp.Path().empty()) {
    TProcessResult none;
    none.StartError = "no private temporary folder for the interpreter";
    return none;
  }
  options.Environment = InterpreterEnvironment(temp.Path());
  options.WorkingDirectory = temp.Path();
  options.DieWithParent = true;
  options.MemoryLimit = memoryLimit;
  options.CpuLimit = options.TimeLimit > 0 ? int64_t(std::ceil(options.TimeLimit)) : 0;
  TProcessResult run = RunProcess(gs, args, options);
  // The processor-time limit ends the child with SIGXCPU, then SIGKILL: the
  // time limit reached first by the clock the child consumed.
  if (options.CpuLimit > 0 && !run.OutputOverflow && (run.Signal == SIGXCPU || run.Signal == SIGKILL))
    run.TimedOut = true;
  return run;
}

// What an opened input file tells before any interpreter runs.
struct TInputFile {
  std::string Path;  // absolute, so that it never reads as an option or a device
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool IsPDF = false;
};

bool OpenInput(const std::string& fileName, TInputFile& file) {
  std::error_code ec;
  file.Path = std::filesystem::absolute(fileName, ec).string();
  if (ec || fileName.empty()) return false;
  const int fd = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char head[1024];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, head, sizeof head);
  ::close(fd);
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
  args.insert(args.end(), {"--", file.Path});
  TProcessOptions options;
  options.TimeLimit = params.TimeLimit;
  options.OutputLimit = 1 << 24;  // what the document itself prints
  options.ErrorLimit = 1 << 24;
  const TProcessResult run = RunInterpreter(gs, args, options, params.MemoryLimit);
  if (!run.Started) return GFL_ERROR_NO_INTERPRETER;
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
// and comments. False when there is none or it exceeds limit.
bool ReadPPMNumber(const std::string& s, size_t& pos, int64_t limit, int64_t& value) {
  for (;;) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos < s.size() && s[pos] == '#') {
      while (pos < s.size() && s[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
  value = 0;
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
    value = value * 10 + (s[pos] - '0');
    if (value > limit) return false;
  }
  return true;
}

// The first image of binary PPM data (P6, maxval 255): its size and where its
// samples start. False unless all its samples are there.
bool ParsePPM(const std::string& s, int64_t& width, int64_t& height, size_t& samples) {
  if (s.size() < 2 || s[0] != 'P' || s[1] != '6') return false;
  size_t pos = 2;
  int64_t maxValue = 0;
  constexpr int64_t kLimit = 1 << 30;
  if (!ReadPPMNumber(s, pos, kLimit, width) || !ReadPPMNumber(s, pos, kLimit, height) ||
      !ReadPPMNumber(s, pos, 65535, maxValue))
    return false;
  if (width < 1 || height < 1 || maxValue != 255 || pos >= s.size()) return false;
  samples = pos + 1;  // one white-space character ends the header
  return int64_t(s.size() - samples) / 3 / width >= height;
}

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

TGflError gflLoadBitmap(const std::string& fileName, std::unique_ptr<TGflBitmap>& bitmap,
                        const TGflLoadParams& params, TGflFileInformation* info) {
  bitmap.reset();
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
                           "-sstdout=%stderr", "-sOutputFile=-", "--", file.Path});
  TProcessOptions options;
  options.TimeLimit = params.TimeLimit;
  options.OutputLimit = 3 * params.MaxPixels + 4096;
  const TProcessResult run = RunInterpreter(gs, args, options, params.MemoryLimit);
  if (!run.Started) return GFL_ERROR_NO_INTERPRETER;
  if (run.TimedOut) return GFL_ERROR_TIMEOUT;
  if (run.OutputOverflow) return GFL_ERROR_NO_MEMORY;

  // A page rendered before a later error in the document still counts.
  int64_t width = 0, height = 0;
  size_t at = 0;
  if (!ParsePPM(run.Output, width, height, at)) {
    // No page at all from a sound run: the document is shorter than the page asked for.
    const bool noSuchPage = run.Output.empty() && run.ExitCode == 0 && params.ImageWanted > 0;
    return noSuchPage ? GFL_ERROR_BAD_PARAMETERS : GFL_ERROR_FILE_READ;
  }
  if (width > INT32_MAX || height > INT32_MAX || width * height > params.MaxPixels) return GFL_ERROR_NO_MEMORY;

  auto result = std::make_unique<TGflBitmap>();
  const int64_t padding = params.LinePadding ? params.LinePadding : 1;
  result->Type = params.ColorModel;
  result->Width = int32_t(width);
  result->Height = int32_t(height);
  result->BytesPerPixel = 3;
  result->BytesPerLine = (width * 3 + padding - 1) / padding * padding;
  result->Data.assign(size_t(result->BytesPerLine * height), 0);
  const bool swap = params.ColorModel == GFL_BGR;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(run.Output.data()) + at + y * width * 3;
    uint8_t* dst = result->Data.data() + y * result->BytesPerLine;
    if (!swap) {
      std::memcpy(dst, src, size_t(width * 3));
      continue;
    }
    for (int64_t x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  bitmap = std::move(result);
  return GFL_NO_ERROR;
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
    default: return "Unknown error";
  }
}

void gflFreeBitmap(std::unique_ptr<TGflBitmap>& bitmap) { bitmap.reset(); }
