#include "app/cmdline/commandline.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "app/common/loadnotes.h"
#include "app/cmdline/cmdoptions.h"
#include "app/common/textdraw.h"
#include "app/cmdline/filemask.h"
#include "app/cmdline/progressline.h"
#include "app/common/imageplugins.h"
#include "app/common/outputsave.h"
#include "app/common/shrinkload.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/codecs/jpeg/jpegahead.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ierotate.h"
#include "platform/cpuinfo.h"
#include "platform/inifile.h"
#include "platform/mappedfile.h"

namespace {

// Callers write nine characters ahead of the output path ("--output=").
constexpr size_t kOutputPrefixLength = 9;

std::atomic<bool> gStreaming{true};

// The options in the order their keys are compared.
const TOptionSpec kOptions[] = {
    {"flip", 5, false, 5, OptFlip},       {"mirr", 5, false, 5, OptMirror},     {"nega", 5, false, 5, OptNegative},
    {"keep", 5, false, 5, OptKeep},       {"gray", 5, false, 5, OptGray},       {"filt", 9, true, 8, OptFilter},
    {"resi", 15, false, 9, OptResize},    {"redu", 15, false, 9, OptReduce},    {"rota", 13, false, 9, OptRotate},
    {"crop", 15, false, 7, OptCrop},      {"canv", 14, false, 9, OptCanvas},    {"addt", 15, false, 10, OptAddText},
    {"addi", 15, false, 11, OptAddImage}, {"auto", 20, false, 14, OptAutoCrop}, {"bmp=", 12, false, 6, OptBMP},
    {"gif=", 12, false, 6, OptGIF},       {"eps=", 10, false, 6, OptEPS},       {"pdf=", 10, false, 6, OptPDF},
    {"jpeg", 19, false, 7, OptJPEG},      {"tiff", 11, false, 7, OptTIFF},      {"png=", 14, false, 6, OptPNG},
    {"pcx=", 10, false, 6, OptPCX},       {"tga=", 10, false, 6, OptTGA},       {"ico=", 10, false, 6, OptICO},
    {"dpi=", 10, false, 6, OptDPI},       {"tran", 20, false, 14, OptTransparent},
};

// Name and extension (with its dot, as written) of the last part of a path.
void SplitName(const std::string& name, std::string& base, std::string& extension) {
  const size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  extension = dot == std::string::npos ? std::string() : name.substr(dot);
}

// Every "*" of pattern becomes the input's name without its extension.
std::string OutputName(const std::string& pattern, const std::string& inputPath) {
  std::string base, extension;
  SplitName(inputPath.substr(inputPath.rfind('/') + 1), base, extension);
  std::string name;
  for (const char c : pattern) {
    if (c == '*') name += base;
    else name += c;
  }
  return name;
}

// The option a parameter names when its length suits it, else nullptr and why
// it is ignored.
const TOptionSpec* CheckedOption(const std::string& param, std::string& reason) {
  if (param.size() < 5) {
    reason = "ignored: too short";
    return nullptr;
  }
  const TOptionSpec* spec = FindOption(IELowerCase(param.substr(1, 4)));
  if (!spec) {
    reason = "ignored: not an option";
    return nullptr;
  }
  const size_t length = static_cast<size_t>(spec->MinLength);
  if (spec->ExactLength && param.size() != length) {
    reason = "ignored: must be exactly " + std::to_string(length) + " characters long";
    return nullptr;
  }
  if (param.size() < length) {
    reason = "ignored: shorter than " + std::to_string(length) + " characters";
    return nullptr;
  }
  return spec;
}

// Why an option parameter does nothing, or "" when it ran. A picture too
// large to hold (EImageTooLarge) is raised on: it fails the file.
std::string ApplyOption(const std::string& param, TOptionContext& context) {
  std::string reason;
  const TOptionSpec* spec = CheckedOption(param, reason);
  if (!spec) return reason;
  TOptionFields fields(param, static_cast<size_t>(spec->PrefixLength));
  try {
    const bool done = spec->Handler(fields, context);
    context.Proc.Update();
    if (!done) return "ignored: a field cannot be read or is out of range";
  } catch (const EImageTooLarge&) {
    throw;
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
  return {};
}

// Runs the options (params[1] to the last but one) on the loaded image, handed
// to the processing object and back without copying. An option's failure is
// reported with its index (the run prints it for the first file only).
// Nothing can undo here, so the processor keeps no undo (each operation would
// first copy the whole image to a temporary file). False, with the file's one
// line reported, when an option asks for a picture larger than the process
// can hold: the file is not written, since its output would not be what was
// asked for.
bool ApplyOptions(TIEImageIO& io, const std::string& file, const std::vector<std::string>& params,
                  TCommandLineRun& run) {
  TIEImageProc proc(TIEImageProc::NoUndo);
  io.WorkingBitmap()->MoveContentTo(*proc.GetBitmap());
  TOptionContext context{io, proc, run, {}};
  DecodedFromFullSize(io.Params, context.Reduced);  // FullWidth 0 when not
  bool edited = false, coloursChosen = false;
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    std::string reason;
    context.MayTurnOnSave = i == run.TurnOnSave;
    try {
      reason = ApplyOption(params[i], context);
    } catch (const EImageTooLarge& e) {
      run.Report(file, "not written: option " + params[i] + " refused: " + e.what());
      run.Failed = true;
      return false;
    }
    std::string ignored;
    if (const TOptionSpec* spec = CheckedOption(params[i], ignored)) {
      if (!LeavesPixels(*spec)) {
        context.Reduced = {};  // the image is no longer the file's
        edited = true;
      }
      coloursChosen |= ChoosesColours(*spec);
    }
    if (reason.empty()) continue;
    if (IEFileExists(params[i])) reason += " (it names a file: quote the input mask so that the shell leaves it)";
    run.Report("option " + params[i], reason, i);
  }
  if (edited && !coloursChosen) KeepEditedColours(io.Params, *proc.GetBitmap());
  proc.GetBitmap()->MoveContentTo(*io.WorkingBitmap());
  io.PXMSaveTurns = context.SaveTurns;
  return true;
}

// The size the options' first change of the pixels resamples to, when it is a
// resize or a reduction with a filter (not the nearest-neighbour stretch):
// files may then be decoded at a reduced scale that still holds that size. A
// side of 0 follows the aspect ratio and needs no more than the other side.
void FindShrinkSize(const std::vector<std::string>& params, TCommandLineRun& run) {
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    std::string ignored;
    const TOptionSpec* spec = CheckedOption(params[i], ignored);
    if (!spec) continue;
    if (LeavesPixels(*spec)) continue;
    if (spec->Handler != OptResize && spec->Handler != OptReduce) return;
    TOptionFields fields(params[i], static_cast<size_t>(spec->PrefixLength));
    int32_t w, h;
    int filter;
    if (!ReadResampleFields(fields, w, h, filter) || !CanShrinkFor(static_cast<TResampleFilter>(filter)) ||
        (w == 0 && h == 0))
      return;
    run.ShrinkWidth = std::max(w, 1);
    run.ShrinkHeight = std::max(h, 1);
    return;
  }
}

// A JPEG output of the pixels as read is streamed, when the output is a
// JPEG file and no option changes the pixels: a reader that can hands its
// rows in bands to an encoder on another thread, which codes them with the
// options the JPEG option will set, and no picture is made (jpegahead.h);
// the save writes its usual headers and copies the scan. Other inputs, and
// set-ups the encoder cannot code ahead, load as usual. Its scratch file
// lies beside the output, without a name. nullptr when nothing can stream.
std::unique_ptr<TJPEGScanAhead> StartJPEGScanAhead(const std::string& target, const std::vector<std::string>& params) {
  constexpr int32_t kJPEG = 3;
  const std::string extension = LowerExtension(target);
  if (!gStreaming || OutputTypeOf(extension).Writer != owFile || IEExtensionToFileType(extension) != kJPEG)
    return nullptr;
  TIOParamsVals options;
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    std::string ignored;
    const TOptionSpec* spec = CheckedOption(params[i], ignored);
    if (!spec) continue;
    if (!LeavesPixels(*spec)) return nullptr;
    TOptionFields fields(params[i], static_cast<size_t>(spec->PrefixLength));
    if (spec->Handler == OptJPEG) ReadJPEGOption(fields, options);
  }
  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) folder = ".";
  const int scratch = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (scratch < 0) return nullptr;
  return std::make_unique<TJPEGScanAhead>(options, std::make_unique<THandleStream>(scratch, true));
}

// The parameter of the rotation a PNM output's writer can do as it writes:
// the options' last change of the pixels, when it is a rotation (whether it
// is a right angle the option itself decides). 0 otherwise.
size_t FindTurnOnSave(const std::string& target, const std::vector<std::string>& params) {
  constexpr int32_t kPXM = 12;
  const std::string extension = LowerExtension(target);
  if (OutputTypeOf(extension).Writer != owFile || IEExtensionToFileType(extension) != kPXM) return 0;
  for (size_t i = params.size() - 1; i-- > 1;) {
    std::string ignored;
    const TOptionSpec* spec = CheckedOption(params[i], ignored);
    if (!spec || LeavesPixels(*spec)) continue;
    return spec->Handler == OptRotate ? i : 0;
  }
  return 0;
}

// A run that only turns by right angles (its one option a rotation without
// smoothing) into PNM files turns an 8-bit P6 input straight from the mapped
// file into the output, as the writer turns the loaded picture: no picture is
// made between them. False, with nothing done, when the input is no such
// file, which is then converted the usual way; also when it shrank while it
// was read (its output is then not kept, and the usual way reads what is
// left).
bool TurnPNMStraight(const std::string& file, const std::string& target, const std::vector<std::string>& params,
                     TCommandLineRun& run) {
  if (params.size() != 3 || run.TurnOnSave != 1 || LowerExtension(target) == ".pgm") return false;
  std::string ignored;
  const TOptionSpec* spec = CheckedOption(params[1], ignored);
  if (!spec) return false;
  TOptionFields fields(params[1], static_cast<size_t>(spec->PrefixLength));
  int32_t angle;
  int mode;
  if (!ReadRotateFields(fields, angle, mode) || mode != 0 || !IEIsRightAngle(360.0 - angle)) return false;
  const int turns = IERightAngleTurns(360.0 - angle);
  if (turns % 4 == 0) return false;
  std::unique_ptr<TFileStream> input;  // a file that cannot be opened is reported the usual way
  try {
    input = std::make_unique<TFileStream>(file, fmOpenRead | fmShareDenyNone);
  } catch (const std::exception&) {
    return false;
  }
  TIOParamsVals header;
  int64_t offset = 0;
  if (!ReadPXMRawRGB(*input, header, offset)) return false;
  const int width = header.WIDTH, height = header.HEIGHT;
  const TMappedFile pixels(input->Handle(), offset + 3 * int64_t{width} * height);
  if (!pixels.Data()) return false;
  run.InputPath = file;
  bool cut = false;
  SaveCheckedOutput(target, run, [&](std::string& error) {
    ClearStreamSystemError();
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    try {
      TAtomicFileStream output(target);
      WritePXMTurnedRGB(output, pixels.Data() + offset, width, height, header, turns, progress);
      cut = pixels.Cut();
      if (!aborted && !cut) output.Commit();
    } catch (const std::exception& e) {
      error = ExceptionReason(e);
      return false;
    }
    if (aborted) {
      const int reason = StreamSystemError();
      error = reason ? std::string("the image could not be written: ") + std::strerror(reason)
                     : "the image could not be written in this format";
    }
    return !aborted;
  });
  return !cut;
}

// One file: load, options, save. Its lines go to run.Lines. An output that
// would replace an input of the run not yet read is refused before anything
// is read.
void ConvertFile(const std::string& file, const std::string& target, const std::vector<std::string>& params,
                 const std::string& laterInput, TCommandLineRun& run) {
  if (!laterInput.empty()) {
    run.Report(target, "not written: it is the input " + laterInput +
                           ", not yet converted (choose another output name)");
    run.Failed = true;
    return;
  }
  try {
    run.TurnOnSave = FindTurnOnSave(target, params);
    if (TurnPNMStraight(file, target, params, run)) return;
    // The files converted at once make their large pictures one at a time.
    TIELargePictureScope largePictures;
    TIEImageIO io;
    const std::unique_ptr<TJPEGScanAhead> ahead = io.AutoAdjustDPI ? nullptr : StartJPEGScanAhead(target, params);
    io.JPEGScanAhead = ahead.get();
    io.RowPipe = ahead ? &ahead->Pipe : nullptr;
    if (!LoadImageForCommandLine(io, file, -1, run)) return;
    if (ahead) ahead->Finish();  // the scan whole before the save copies it
    if (params.size() > 2 && !ApplyOptions(io, file, params, run)) return;
    SaveImageByExtension(io, target, run);
  } catch (const std::exception& e) {
    run.Report(file, ExceptionReason(e));
    run.Failed = true;
  }
}

// How many files may be converted at once: one per core, but one at a time
// when an output is written twice or is another file's input (the order of
// the writes decides then), when text is drawn (the text drawing is not
// made for threads), or under an address-space limit.
int ParallelFiles(const std::vector<std::string>& files, const std::vector<std::string>& targets,
                  const std::vector<std::string>& params) {
  // Under an address-space limit (ulimit -v) one at a time as well: which
  // file the limit fails must not depend on which ran beside it.
  rlimit addressSpace{};
  if (::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) return 1;
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    std::string ignored;
    const TOptionSpec* spec = CheckedOption(params[i], ignored);
    if (spec && spec->Handler == OptAddText) return 1;
  }
  std::set<std::string> seen;
  std::error_code ec;
  for (const std::string& file : files) seen.insert(std::filesystem::weakly_canonical(file, ec).string());
  std::set<std::string> written;
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string t = std::filesystem::weakly_canonical(targets[i], ec).string();
    const bool ownSource = t == std::filesystem::weakly_canonical(files[i], ec).string();
    if (!written.insert(t).second || (seen.count(t) && !ownSource)) return 1;
  }
  return static_cast<int>(std::min<size_t>(files.size(), static_cast<size_t>(IEGetCoreCount())));
}

// Converts the files, several at once, and prints what each reported in the
// order of the files as soon as the files before it are done, exactly as one
// after the other would: an option's failure only for the first file it
// failed on. The progress line names the first file not yet done.
void ConvertFiles(const std::vector<std::string>& files, const std::vector<std::string>& targets,
                  const std::vector<std::string>& params, TCommandLineRun& run, TProgressLine& progress) {
  const size_t n = files.size();
  std::vector<TCommandLineRun> runs(n, run);
  std::vector<std::vector<TReportLine>> lines(n);
  std::vector<char> done(n, 0);
  std::mutex lock;
  std::condition_variable finished;
  std::vector<std::exception_ptr> raised(n);  // what ConvertFile does not catch, raised in turn
  // Checked before any file is written: an input replaced later would count.
  const TRunInputs inputs(files);
  std::vector<std::string> laterInputs(n);
  for (size_t i = 0; i < n; ++i) laterInputs[i] = inputs.LaterInputReplacedBy(targets[i], i);
  std::atomic<size_t> next{0};
  const int workers = ParallelFiles(files, targets, params);
  auto work = [&] {
    // The files share the cores: each file's own passes use what is left.
    IESetThreadResampleWorkerLimit(std::max(1, IEGetCoreCount() / workers));
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      runs[i].Lines = &lines[i];
      try {
        ConvertFile(files[i], targets[i], params, laterInputs[i], runs[i]);
      } catch (...) {
        raised[i] = std::current_exception();
      }
      std::lock_guard<std::mutex> g(lock);
      done[i] = 1;
      finished.notify_one();
    }
  };
  TIEThreadPool pool;
  // Each worker takes the next file; without any thread (a process at its
  // address-space limit cannot have one) this one converts them all.
  for (int w = 0; workers > 1 && w < workers; ++w)
    if (!pool.TryAdd(work)) break;
  if (pool.Count() == 0) work();

  std::set<size_t> reportedOptions;
  for (size_t i = 0; i < n; ++i) {
    if (n > 1) progress.Show(i, n, files[i]);
    {
      std::unique_lock<std::mutex> g(lock);
      finished.wait(g, [&] { return done[i] != 0; });
    }
    for (const TReportLine& line : lines[i])
      if (line.Option == TReportLine::kNoOption || reportedOptions.insert(line.Option).second) {
        progress.Clear();
        if (run.Errors) *run.Errors << line.Text;
      }
    run.Failed |= runs[i].Failed;
    run.KeepDate |= runs[i].KeepDate;
    if (raised[i]) {
      next = n;  // no further file starts
      pool.WaitAll();
      std::rethrow_exception(raised[i]);
    }
  }
  pool.WaitAll();
}

}  // namespace

void SetCommandLineStreaming(bool on) { gStreaming = on; }

bool LeavesPixels(const TOptionSpec& spec) {
  for (TOptionHandler h : {OptKeep, OptBMP, OptGIF, OptEPS, OptPDF, OptJPEG, OptTIFF, OptPNG, OptPCX, OptTGA, OptICO,
                           OptDPI})
    if (spec.Handler == h) return true;
  return false;
}

bool ChoosesColours(const TOptionSpec& spec) {
  for (TOptionHandler h : {OptBMP, OptGIF, OptJPEG, OptTIFF, OptPNG, OptPCX, OptTGA})
    if (spec.Handler == h) return true;
  return false;
}

void TCommandLineRun::Report(const std::string& subject, const std::string& reason, size_t option) {
  std::string line = Program + ": " + subject + ": " + reason + '\n';
  if (Lines) Lines->push_back({option, std::move(line)});
  else if (Errors) *Errors << line;
}

const TOptionSpec* FindOption(const std::string& key) {
  for (const TOptionSpec& spec : kOptions)
    if (key == spec.Key) return &spec;
  return nullptr;
}

int RunCommandLine(const std::vector<std::string>& params, std::ostream& errors, int progressWidth,
                   const TCommandLineStyle& style) {
  TCommandLineRun run;
  run.Errors = &errors;
  run.Program = style.Program;
  if (params.size() < 2) return 1;

  const std::string& mask = params.front();
  const size_t maskSlash = mask.rfind('/');
  if (maskSlash == std::string::npos) {
    run.Report(mask, "the input mask needs a folder part, for example ./" + mask);
    return 1;
  }
  std::vector<std::string> others;  // matched, but no files to read
  const std::vector<std::string> files =
      FindMatchingFiles(mask.substr(0, maskSlash + 1), mask.substr(maskSlash + 1), &others);
  // An argument between the mask and the output that is no option but names a
  // file is most often an input the shell expanded from an unquoted mask: the
  // option is ignored as any unknown one, but the file was not converted, so
  // the run fails.
  bool strayFile = false;
  for (size_t i = 1; i + 1 < params.size(); ++i) {
    std::string ignored;
    strayFile |= !CheckedOption(params[i], ignored) && IEFileExists(params[i]);
  }

  const std::string& spec = params.back();
  const std::string output = spec.size() > kOutputPrefixLength ? spec.substr(kOutputPrefixLength) : std::string();
  const size_t outSlash = output.rfind('/');
  if (outSlash == std::string::npos) {
    run.Report(spec, "the output needs nine characters (such as --output=) and then a folder part");
    return 1;
  }
  const std::string folder = output.substr(0, outSlash + 1);
  std::string pattern, extension;
  SplitName(output.substr(outSlash + 1), pattern, extension);

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    run.Report(folder, "the output folder cannot be created");
    return 1;
  }
  for (const std::string& other : others) {
    run.Report(other, "File not readable: " + InputOpenFailure(other));
    run.Failed = true;
  }
  if (files.empty()) {
    if (others.empty()) run.Report(mask, "no file matches");
    return 1;
  }

  // The plug-ins only when the output or an input may need them: loading the
  // ImageMagick library alone takes longer than a small conversion.
  if (OutputMayNeedImagePlugins(extension) || std::any_of(files.begin(), files.end(), InputMayNeedImagePlugins))
    RegisterImagePlugins();
  run.PluginsSettled = true;
  FindShrinkSize(params, run);
  std::vector<std::string> targets;
  for (const std::string& file : files) targets.push_back(folder + OutputName(pattern, file) + extension);
  {
    TProgressLine progress(errors, progressWidth, style.PlainTerminal);
    ConvertFiles(files, targets, params, run, progress);
  }
  ReleaseTextDrawing();
  return run.Failed || strayFile ? 1 : 0;
}

// ---- fields of an option

bool TOptionFields::Number(int32_t& value) {
  const size_t comma = FParam.find(',', FPos);
  if (comma == std::string::npos) return false;
  int64_t v = 0;
  for (size_t i = FPos; i < comma; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(FParam[i]))) return false;
    v = v * 10 + (FParam[i] - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(v);
  FPos = comma + 1;
  return true;
}

bool TOptionFields::Text(std::string& value) {
  const size_t comma = FParam.find(',', FPos);
  if (comma == std::string::npos) return false;
  value = FParam.substr(FPos, comma - FPos);
  FPos = comma + 1;
  return true;
}

bool TOptionFields::Char(char& c) {
  if (FPos >= FParam.size()) return false;
  c = FParam[FPos];
  FPos += 2;
  return true;
}

bool TOptionFields::Digit(int& value) {
  char c;
  if (!Char(c) || !std::isdigit(static_cast<unsigned char>(c))) return false;
  value = c - '0';
  return true;
}

bool TOptionFields::LastText(std::string& value) {
  if (FPos >= FParam.size()) return false;
  value = FParam.substr(FPos, FParam.size() - FPos - 1);
  FPos = FParam.size();
  return true;
}

// The last field may carry a sign or a "$" or "0x" hexadecimal prefix.
bool TOptionFields::LastNumber(int32_t& value) {
  std::string text;
  return LastText(text) && IniStrToInt(text, value);
}

bool ReadColor(TOptionFields& fields, bool last, uint32_t& color) {
  int32_t r, g, b;
  if (!fields.Number(r) || !fields.Number(g) || !(last ? fields.LastNumber(b) : fields.Number(b))) return false;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  color = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
  return true;
}
