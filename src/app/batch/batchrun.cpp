#include "app/batch/batchrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/batch/batchloader.h"
#include "app/batch/batchnames.h"
#include "app/batch/batchsaver.h"
#include "app/batch/transformchain.h"
#include "app/common/imageplugins.h"
#include "app/common/outputsave.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) { return path.substr(WithoutExtension(path).size()); }

// A name for a temporary file in the folder of path.
std::string TemporaryBeside(const std::string& path) {
  return WithoutExtension(path) + ".mvn-tmp-" + std::to_string(::getpid()) + ExtensionOf(path);
}

// A copy of the input that the pages are read from while the input itself
// is replaced; removed when the row ends.
class TSourceCopy {
public:
  explicit TSourceCopy(const std::string& input) : FPath(TemporaryBeside(input) + ".src") {
    std::error_code ec;
    fs::copy_file(input, FPath, fs::copy_options::overwrite_existing, ec);
    if (ec) FPath.clear();
  }
  ~TSourceCopy() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace

TBatchRun::TBatchRun(TBatchSettings settings, std::vector<std::string> inputs)
    : FSettings(std::move(settings)), FInputs(std::move(inputs)) {
  Messages.SetDefaults();
  Messages.SetLanguage(ReadUiLanguage());
}

void TBatchRun::Status(const std::string& text) {
  if (OnStatus) OnStatus(text);
}

void TBatchRun::Warn(TBatchRow& row, const std::string& text) {
  row.Info = text;
  if (row.Status == TBatchRowStatus::Done) row.Status = TBatchRowStatus::Warning;
}

bool TBatchRun::Done(const TBatchRow& row) const { return row.Info == Messages.Get("MsgDoneDot"); }

void TBatchRun::Fail(TBatchRow& row, const std::string& message) {
  row.Info = Messages.Get("MsgError") + message;
  row.Status = TBatchRowStatus::Error;
}

int TBatchRun::ErrorCount() const {
  int n = 0;
  for (const TBatchRow& r : FRows) n += r.Status == TBatchRowStatus::Error;
  return n;
}

int TBatchRun::WarningCount() const {
  int n = 0;
  for (const TBatchRow& r : FRows) n += r.Status == TBatchRowStatus::Warning;
  return n;
}

std::string TBatchRun::TotalsText() const {
  return Messages.Get("MsgErrors") + std::to_string(ErrorCount()) + Messages.Get("MsgWarnings") +
         std::to_string(WarningCount()) + Messages.Get("MsgDoneCount") + std::to_string(DoneCount());
}

std::string GaugeCaptionOf(size_t done, size_t total) {
  if (total == 0) return " 0 %";
  const double percent = static_cast<double>(done) * 100 / static_cast<double>(total);
  return " " + std::to_string(static_cast<int>(std::nearbyint(percent))) + " %";
}

std::string TBatchRun::GaugeCaption() const { return FEnded ? " 100 %" : GaugeCaptionOf(FRows.size(), FInputs.size()); }

std::string TBatchRun::LogText() const {
  std::string text = "Morvane - Log File\r\n\r\n";
  for (const TBatchRow& r : FRows)
    text += std::to_string(r.Number) + " - " + r.Input + " - " + r.Output + " - " + r.Info + "\r\n";
  return text;
}

std::string TBatchRun::SaveLog(const std::string& fileName) const {
  const std::string name = fs::path(fileName).extension().empty() ? fileName + ".txt" : fileName;
  try {
    TAtomicFileStream file(name);
    const std::string text = LogText();
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Commit();
  } catch (const std::exception&) {
    return {};
  }
  return name;
}

std::vector<std::string> TBatchRun::RemainingInputs() const {
  std::vector<std::string> kept;
  for (const std::string& path : FInputs)
    if (Exists(path)) kept.push_back(path);
  return kept;
}

void TBatchRun::Run() {
  RegisterImagePlugins();  // their formats in and out, camera files through the camera-raw library
  FStop = false;
  FEnded = false;
  FRows.clear();
  TBatchLoader loader(FSettings.Options);
  loader.ShrinkForChain(FSettings.UseAdvanced() ? &FSettings.Advanced : nullptr);
  FLoader = &loader;
  const TRunInputs inputs(FInputs);
  FRunInputs = &inputs;
  const bool rename = FSettings.Panel.Bool("Rename_Checked");
  int64_t number = FSettings.Rename.IntOfText("Edit1_Text");
  const int64_t increment = FSettings.Rename.IntOfText("Edit2_Text");
  for (size_t i = 0; i < FInputs.size() && !FStop; ++i) {
    RunRow(i, number);
    if (rename) number += increment;
    if (OnRowDone) OnRowDone(i);
  }
  FLoader = nullptr;
  FRunInputs = nullptr;
  FEnded = true;
}

void TBatchRun::RunRow(size_t index, int64_t number) {
  TBatchRow row;
  row.Number = static_cast<int>(index) + 1;
  row.Input = FInputs[index];
  row.Info = "...";
  try {
    // Rows run at once would book their large pictures against one another.
    TIELargePictureScope largePictures;
    const std::string folder = MakeOutputFolder(FSettings.Panel, row.Input);
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    const std::string withExtension = WithoutExtension(row.Input) + FSettings.OutputExtension();
    row.Output = folder + MakeOutputName(FSettings.Panel, FSettings.Rename, withExtension, number);
    if (OnRowStart) OnRowStart(row);
    row.Info.clear();
    struct stat st;
    if (::stat(row.Input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Fail(row, "can not find input file");
    } else if (folder.empty() || !fs::is_directory(folder, ec)) {
      Fail(row, "can not create output folder");
    } else {
      switch (FLoader->ChoosePageMode(row.Input, FSettings)) {
        case bpmSingle: SingleImage(row); break;
        case bpmPagesToFiles: PagesToFiles(row); break;
        case bpmMultiPage: MultiPage(row); break;
      }
    }
  } catch (const std::exception& e) {
    Fail(row, e.what());
  }
  FRows.push_back(std::move(row));
}

bool TBatchRun::LoadImage(TBatchRow& row, TIEImageIO& io, const std::string& source, int page) {
  Status(Messages.Get("MsgLoading") + row.Input +
         (page > 0 ? Messages.Get("MsgFrame") + std::to_string(page) + "]" : std::string()));
  std::string error;
  if (FLoader->Load(io, source, page, error)) return true;
  Fail(row, error);
  return false;
}

void TBatchRun::Transform(TBatchRow& row, TIEImageIO& io, const std::string& path) {
  if (!FSettings.UseAdvanced()) return;
  Status(Messages.Get("MsgAddingEffects") + path);
  TIEImageProc proc(TIEImageProc::NoUndo);
  io.WorkingBitmap()->MoveContentTo(*proc.GetBitmap());
  TChainContext context{row.Input, row.Output, &io.Params, MaskFolder, WatermarkFont};
  try {
    RunTransformChain(proc, FSettings.Advanced, context);
  } catch (...) {
    proc.GetBitmap()->MoveContentTo(*io.WorkingBitmap());
    throw;
  }
  proc.GetBitmap()->MoveContentTo(*io.WorkingBitmap());
}

bool TBatchRun::SaveImage(TBatchRow& row, TIEImageIO& io, const std::string& path, bool append) {
  Status(Messages.Get("MsgSaving") + path);
  std::string error;
  if (SaveBatchImage(io, path, append, FSettings, FLoader->InputFileDate(), error)) return true;
  Fail(row, error);
  return false;
}

bool TBatchRun::ReplacesUnreadInput(TBatchRow& row, const std::string& output) {
  const std::string later = FRunInputs ? FRunInputs->LaterInputReplacedBy(output, static_cast<size_t>(row.Number - 1))
                                       : std::string();
  if (later.empty()) return false;
  Fail(row, "the output is the input " + later + " of a later row, not yet converted");
  return true;
}

void TBatchRun::DeleteInput(const TBatchRow& row, const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs)
    if (SameFile(row.Input, output)) return;
  std::error_code ec;
  fs::remove(row.Input, ec);
}

void TBatchRun::SingleImage(TBatchRow& row) {
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  if (Exists(row.Output) && !overwrite) {
    Warn(row, Messages.Get("MsgExistsSkip"));
    return;
  }
  if (ReplacesUnreadInput(row, row.Output)) return;
  if (const int pages = PagesLostOnItself(row.Input, row.Output)) {
    Fail(row, "the output is the input itself, and its " + std::to_string(pages) + " pages would be replaced by one");
    return;
  }
  TIEImageIO io;
  if (!LoadImage(row, io, row.Input, -1)) return;
  if (Exists(row.Output)) Warn(row, Messages.Get("MsgExistsOverwrite"));
  Transform(row, io, row.Output);
  if (!SaveImage(row, io, row.Output, false)) return;
  if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  const TFormValues& a = FSettings.Advanced;
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") &&
      (a.Bool("RadioButton1_Checked") || (a.Bool("RadioButton2_Checked") && Done(row))))
    DeleteInput(row, {row.Output});
}

void TBatchRun::PagesToFiles(TBatchRow& row) {
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  const int pages = FLoader->CountInputPages(row.Input);
  if (pages <= 0) {
    Fail(row, "the pages of the input file cannot be counted");
    return;
  }
  const std::string base = WithoutExtension(row.Output), ext = ExtensionOf(row.Output);
  const std::string separator = FSettings.Advanced.Text("Edit9_Text");
  std::vector<std::string> pagePaths;
  bool replacesInput = false;
  for (int p = 1; p <= pages; ++p) {
    pagePaths.push_back(base + separator + std::to_string(p) + ext);
    replacesInput = replacesInput || SameFile(pagePaths.back(), row.Input);
    if (ReplacesUnreadInput(row, pagePaths.back())) return;
  }
  std::unique_ptr<TSourceCopy> copy;
  if (replacesInput) {
    copy = std::make_unique<TSourceCopy>(row.Input);
    if (copy->Path().empty()) {
      Fail(row, "the input file cannot be copied before it is replaced");
      return;
    }
  }
  const std::string& source = copy ? copy->Path() : row.Input;
  bool warned = false;
  for (int p = 1; p <= pages; ++p) {
    const std::string& pagePath = pagePaths[static_cast<size_t>(p) - 1];
    if (FStop) {
      Fail(row, "");
      row.Info = Messages.Get("MsgAborted");
      return;
    }
    if (Exists(pagePath) && !overwrite) {
      row.Info = Messages.Get("MsgExistsSkip");
      warned = true;
      continue;
    }
    TIEImageIO io;
    if (!LoadImage(row, io, source, p)) return;
    if (Exists(pagePath)) {
      row.Info = Messages.Get("MsgExistsOverwrite");
      warned = true;
    }
    Transform(row, io, pagePath);
    if (!SaveImage(row, io, pagePath, false)) return;
    if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  }
  if (warned) row.Status = TBatchRowStatus::Warning;
  const TFormValues& a = FSettings.Advanced;
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") && a.Bool("RadioButton2_Checked") && Done(row))
    DeleteInput(row, pagePaths);
}

void TBatchRun::MultiPage(TBatchRow& row) {
  const bool overwrite = FSettings.Panel.Bool("overwrite_Checked");
  const bool existed = Exists(row.Output);
  if (existed && !overwrite) {
    Warn(row, Messages.Get("MsgExistsSkip"));
    return;
  }
  if (ReplacesUnreadInput(row, row.Output)) return;
  // An output that is the input itself is written beside it and replaces
  // it only after the last page was read.
  const bool replacesInput = existed && SameFile(row.Output, row.Input);
  const std::string target = replacesInput ? TemporaryBeside(row.Output) : row.Output;
  struct TTargetGuard {
    std::string Path;
    bool Keep = false;
    ~TTargetGuard() {
      std::error_code ec;
      if (!Keep && !Path.empty()) fs::remove(Path, ec);
    }
  } temporary{replacesInput ? target : std::string()};

  const bool pdf = FSettings.OutputTypeIndex() == BatchOutputPDF;
  if (existed) Warn(row, Messages.Get("MsgExistsOverwrite"));
  const int pages = FLoader->CountInputPages(row.Input);
  if (pages <= 0) {
    Fail(row, "the pages of the input file cannot be counted");
    return;
  }
  std::unique_ptr<TIEImageIO> document;
  if (pdf) {
    document = std::make_unique<TIEImageIO>();
    document->CreatePDFFile(target);
    if (document->Aborting) {
      Fail(row, "the document cannot be created");
      return;
    }
  }
  // The document is finished whatever way the row ends.
  struct TDocumentGuard {
    TIEImageIO* IO;
    ~TDocumentGuard() {
      if (IO) IO->ClosePDFFile();
    }
  } documentGuard{document.get()};

  for (int p = 1; p <= pages; ++p) {
    if (FStop) {
      Fail(row, "");
      row.Info = Messages.Get("MsgAborted");
      return;
    }
    TIEImageIO pageIO;
    TIEImageIO& io = pdf ? *document : pageIO;
    if (!LoadImage(row, io, row.Input, p)) return;
    Transform(row, io, row.Output);
    Status(Messages.Get("MsgSaving") + row.Output);
    if (pdf) {
      SetBatchSaveParams(io, ".pdf", FSettings);
      io.SaveToPDF();
      if (io.Aborting) {
        Fail(row, "the page could not be added to the document");
        return;
      }
    } else if (!SaveImage(row, io, target, p > 1)) {
      return;
    }
    if (row.Info.empty()) row.Info = Messages.Get("MsgDoneDot");
  }
  documentGuard.IO = nullptr;
  if (document) document->ClosePDFFile();
  if (replacesInput) {
    std::error_code ec;
    fs::rename(target, row.Output, ec);
    if (ec) {
      Fail(row, "the output could not replace the input file: " + ec.message());
      return;
    }
    temporary.Keep = true;
  }
  const TFormValues& a = FSettings.Advanced;
  if (FSettings.UseAdvanced() && a.Bool("ElGroupBox16_Checked") && a.Bool("RadioButton2_Checked") && Done(row))
    DeleteInput(row, {row.Output});
}
