// The main window's file-side commands: the EXIF and IPTC data, save for
// web with the parameters preview, save to text, descriptions, the lossless
// JPEG cut, loading from an address, printing with the remembered printer
// set-up, and the desktop: file associations, open, open with, delete to the
// trash and rename.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPageSize>
#include <QPrinter>
#include <QStorageInfo>
#include <QLabel>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <map>

#include "app/mainwindow/dialogs/associationsdialog.h"
#include "app/mainwindow/dialogs/describedialog.h"
#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/dialogs/exifdialog.h"
#include "app/mainwindow/dialogs/losslesscutdialog.h"
#include "app/mainwindow/dialogs/openwithdialog.h"
#include "app/mainwindow/dialogs/renamefiledialog.h"
#include "app/mainwindow/printersetup.h"
#include "app/mainwindow/reasons.h"
#include "app/mainwindow/dialogs/urldialog.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/urlload.h"
#include "app/mainwindow/webexport.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "display/paramspreview.h"
#include "display/printer.h"
#include "display/printsetup.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "platform/desktopfiles.h"
#include "platform/trash.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace fs = std::filesystem;

namespace {

// One row for each text: its name, a column x, then English, German and Russian. Many texts end in
// a space because the callers append a file name, an address or a menu path directly; trimming
// these line ends would join the words.
const char* const kFileCommandTexts = R"(
MsgNoAddress|x|Only http://, https:// and ftp:// addresses can be loaded: |Nur http://-, https://- und ftp://-Adressen können geladen werden: |Загружать можно только адреса http://, https:// и ftp://: 
MsgDownloadFailed|x|The picture could not be loaded from |Das Bild konnte nicht geladen werden von |Не удалось загрузить изображение с адреса 
Downloading|x|Loading...|Wird geladen...|Загрузка...
MsgRenameFailed|x|The file could not be renamed: |Die Datei konnte nicht umbenannt werden: |Не удалось переименовать файл: 
MsgRenameExists|x|A file of this name exists already: |Eine Datei dieses Namens gibt es bereits: |Файл с таким именем уже существует: 
MsgRenameDenied|x|The folder does not allow renaming the file to |Der Ordner erlaubt nicht, die Datei umzubenennen in |Папка не позволяет переименовать файл в 
MsgBadName|x|A file name cannot hold "/": |Ein Dateiname darf kein "/" enthalten: |Имя файла не может содержать "/": 
MsgDeleteQuestion|x|Do you want to move this file to the trash?{nl}|Möchten Sie diese Datei in den Papierkorb verschieben?{nl}|Переместить этот файл в корзину?{nl}
MsgDeleteFailed|x|The file could not be moved to the trash: |Die Datei konnte nicht in den Papierkorb verschoben werden: |Не удалось переместить файл в корзину: 
MsgNoTrash|x|The volume of this file has no trash that can be used; the file stays where it is: |Der Datenträger dieser Datei hat keinen nutzbaren Papierkorb; die Datei bleibt, wo sie ist: |На томе этого файла нет доступной корзины; файл остаётся на месте: 
MsgAssociateFailed|x|The file associations could not be written.|Die Dateizuordnungen konnten nicht geschrieben werden.|Не удалось записать ассоциации файлов.
MsgNoApplication|x|No other program is known for this file.|Für diese Datei ist kein anderes Programm bekannt.|Для этого файла не найдено других программ.
MsgNoPrinter|x|Nothing was printed: no printer is installed. A PDF file to print into can be chosen in |Es wurde nichts gedruckt: Es ist kein Drucker installiert. Eine PDF-Datei, in die gedruckt wird, lässt sich wählen unter |Ничего не напечатано: принтер не установлен. Файл PDF для печати можно выбрать в меню 
MsgNoPrintFile|x|Nothing was printed: no file to print into was chosen. It can be chosen in |Es wurde nichts gedruckt: Es wurde keine Datei zum Drucken gewählt. Sie lässt sich wählen unter |Ничего не напечатано: не выбран файл для печати. Его можно выбрать в меню 
MsgNoPrintFolder|x|The folder to print into does not exist: |Der Ordner, in den gedruckt werden soll, existiert nicht: |Папка для печати не существует: 
MsgPrintFailed|x|Nothing was printed: the printer or file refused the picture: |Es wurde nichts gedruckt: Drucker oder Datei haben das Bild abgelehnt: |Ничего не напечатано: принтер или файл не приняли изображение: 
SaveTitle|x|Save|Speichern|Сохранить
MsgSaveFailed|x|The file could not be written: |Die Datei konnte nicht geschrieben werden: |Не удалось записать файл: 
)";

// "(*.gif) Compurseve GIF|*.gif" as a Qt name filter.
QString QtNameFilter(const std::string& filter) {
  // Splits at the first bar into label and masks; a filter without a bar is passed on unchanged.
  const size_t bar = filter.find('|');
  if (bar == std::string::npos) return QString::fromStdString(filter);
  const std::string label = filter.substr(0, bar), masks = filter.substr(bar + 1);
  // The leading :: reaches the global function that takes a TOpenFilter instead of this one. The
  // filter holds bare pointers into label and masks, so both must be named strings that live
  // through the call.
  return QString::fromStdString(::QtNameFilter(TOpenFilter{label.c_str(), masks.c_str()}));
}

// The name is appended without a separator, so SettingsFolder has to end in one.
std::string PrinterSetupFile() { return SettingsFolder() + "psetup.ini"; }

// The printer's settings as the set-up file's block: lines of key=value.
TPrinterSetup SetupOfPrinter(QPrinter& printer) {
  TPrinterSetup setup;
  // Output to PDF has no device name; Port is filled in only for that case. On reading,
  // ApplyPrinterSetup goes by the OutputFormat line in the block, not by Port.
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  setup.Device = pdf ? "" : printer.printerName().toStdString();
  setup.Driver = "Qt";
  setup.Port = pdf ? "PDF" : "";
  const QPageLayout layout = printer.pageLayout();
  // Enumerations are written as their numbers, so landscape is stored as Orientation=1. A key
  // added here also needs a reader in ApplyPrinterSetup. The last line needs its newline too,
  // since the reader takes a line only when it meets the newline.
  const std::string block = "OutputFormat=" + std::to_string(pdf ? 1 : 0) +
                            "\nOutputFile=" + printer.outputFileName().toStdString() +
                            "\nPageSize=" + std::to_string(static_cast<int>(layout.pageSize().id())) +
                            "\nOrientation=" + std::to_string(static_cast<int>(layout.orientation())) +
                            "\nColorMode=" + std::to_string(static_cast<int>(printer.colorMode())) +
                            "\nDuplex=" + std::to_string(static_cast<int>(printer.duplex())) +
                            "\nCopies=" + std::to_string(printer.copyCount()) + "\n";
  setup.Block.assign(block.begin(), block.end());
  return setup;
}

// The file's printer and settings onto printer; unknown keys and values are skipped.
void ApplyPrinterSetup(QPrinter& printer, const TPrinterSetup& setup) {
  // Keyed by name, so the order of the lines does not matter and the later of two lines with the
  // same key wins.
  std::map<std::string, std::string> values;
  std::string line;
  for (uint8_t byte : setup.Block) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    const size_t eq = line.find('=');
    // Cut at the first equals sign only: OutputFile=/tmp/a=b.pdf keeps the whole name
    // /tmp/a=b.pdf. A line without the sign is dropped.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    line.clear();
  }
  // Reads one whole decimal number within min to max. When the key is missing or the value is bad
  // it returns false and leaves out as it was, so the printer keeps its present setting.
  const auto number = [&](const char* key, int min, int max, int& out) {
    const auto it = values.find(key);
    if (it == values.end()) return false;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    // The first test catches a value with no digits, the second one with something after them: for
    // Copies, 12 passes, while 12x, an empty value and 0 are refused.
    if (end == it->second.c_str() || *end || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
  };
  int v = 0;
  // A missing or unreadable OutputFormat is treated as 0 and takes the native branch.
  if (number("OutputFormat", 0, 1, v) && v == 1) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(values["OutputFile"]));
  } else {
    printer.setOutputFormat(QPrinter::NativeFormat);
    // Without a stored device name the printer that is already chosen stays.
    if (!setup.Device.empty()) printer.setPrinterName(QString::fromStdString(setup.Device));
  }
  // From here on each setting stands alone: one bad value is skipped and the others still apply.
  // The upper limits keep the casts below within the enumerations.
  if (number("PageSize", 0, QPageSize::LastPageSize, v))
    printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(v)));
  if (number("Orientation", 0, 1, v)) printer.setPageOrientation(static_cast<QPageLayout::Orientation>(v));
  if (number("ColorMode", 0, 1, v)) printer.setColorMode(static_cast<QPrinter::ColorMode>(v));
  if (number("Duplex", 0, 3, v)) printer.setDuplex(static_cast<QPrinter::DuplexMode>(v));
  if (number("Copies", 1, 9999, v)) printer.setCopyCount(v);
}

// The printer every print goes to (the system's, made at start).
QPrinter* CurrentQtPrinter() {
  // The cast gives null when there is no printer or it is of another class, so callers have to
  // test the result.
  auto* printer = dynamic_cast<TIEQtPrinter*>(IEGetPrinter());
  return printer ? &printer->Printer() : nullptr;
}

// The set-up file onto the current printer; a file that fails to load is deleted.
void LoadPrinterSetup() {
  TPrinterSetup setup;
  QPrinter* printer = CurrentQtPrinter();
  // Loading stands first in the condition, so a file that cannot be read is deleted even when
  // there is no Qt printer to apply it to.
  if (PrinterSetupLoadOrDelete(PrinterSetupFile(), setup) && printer) ApplyPrinterSetup(*printer, setup);
}

}  // namespace

std::string TMainForm::FileText(const std::string& name) const { return TableText(kFileCommandTexts, name); }

// Returns true as soon as the name belongs to a command of this group, whether or not that command
// had an image or a file to work on; false leaves the name to the caller. Two branches test their
// tables of formats instead of a fixed name, and their commands look the entry up again.
bool TMainForm::RunFileCommand(const std::string& name) {
  if (name == "exifdata1") ExifCommand();
  else if (FindWebFormat(name)) SaveForWebCommand(name);
  else if (FindTextExport(name)) SaveToTextCommand(name);
  else if (name == "Describe2") DescribeCommand();
  else if (name == "SpTBXItem8") LosslessCutCommand();
  else if (name == "SpTBXItem18") ResourceLoaderCommand();
  else if (name == "Download") DownloadCommand();
  else if (name == "TBXItem12") PrintCommand();
  else if (name == "TBXItem11") PrintSetupCommand();
  else if (name == "TBXItem5") AssociateCommand();
  else if (name == "sopen") ShellOpenCommand(false);
  else if (name == "swopen") ShellOpenCommand(true);
  else if (name == "o2") {
    // The folder of the shown file, opened by the desktop's file manager.
    if (!FDocument.FileName().empty())
      FDialogs->OpenDocument(*this, fs::path(FDocument.FileName()).parent_path().string());
  }
  else if (name == "delete2") DeleteCommand();
  else if (name == "Rename2") RenameCommand();
  else return false;
  return true;
}

// Returns the chosen path, or an empty string when the dialog is cancelled, which callers take as
// the end of the command. A returned path may name an existing file.
std::string TMainForm::AskSaveFileName(const std::string& title, const std::string& filter, const std::string& folder,
                                       const std::string& proposed) {
  QFileDialog dialog(this, QString::fromStdString(title), QString::fromStdString(folder), QtNameFilter(filter));
  dialog.setObjectName("SaveDialog1");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The replace question is asked by the command, about the name it writes.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  if (!proposed.empty()) dialog.selectFile(QString::fromStdString(proposed));
  if (FDialogs->Run(dialog) != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? std::string() : files.front().toStdString();
}

void TMainForm::ExifCommand() {
  if (!FDocument.HasImage()) return;
  TExifDialog dialog(this, FDocument.IO(), FDocument.Bitmap(), FDocument.FileName());
  dialog.OnMessage = [this](const std::string& text) { Message(text); };
  FDialogs->Run(dialog);
}

void TMainForm::SaveForWebCommand(const std::string& name) {
  const TWebFormat* format = FindWebFormat(name);
  if (!format || !FDocument.HasImage() || !PrepareEdit()) return;
  const std::string folder = RecentFolder();
  // SaveForWeb decides when each step is called. The steps refer to format and folder in this
  // function, which is sound because they are used only during that call.
  TWebSaveSteps steps;
  steps.Preview = [this](TIEImageIO& io, uint32_t pages) {
    IESetParamsPreviewLanguage(FLanguage);
    return io.DoPreviews(pages);
  };
  steps.AskName = [&] { return AskSaveFileName(format->Title, format->Filter, folder); };
  steps.ConfirmReplace = [this](const std::string& target) {
    return FDialogs->Confirm(*this, FMessages.Get("MsgReplaceFile") + target + "?");
  };
  std::string written, error;
  // Only Failed brings a message; any other result, such as a save given up on the way, ends
  // quietly.
  if (SaveForWeb(*format, FDocument.Bitmap(), SettingsFolder(), steps, written, error) == TWebSaveResult::Failed)
    Message(FileText("MsgSaveFailed") + ReasonText(error, FLanguage));
}

void TMainForm::SaveToTextCommand(const std::string& name) {
  const TTextExport* mode = FindTextExport(name);
  if (!mode || !FDocument.HasImage() || !PrepareEdit()) return;
  const std::string chosen = AskSaveFileName(FileText("SaveTitle"), "(*.txt) Text Files|*.txt", {});
  if (chosen.empty()) return;
  // The file written can differ from the one chosen, so the failure message below names the
  // target.
  const std::string target = TextTargetName(chosen);
  // Only modes marked OptionsFormat use the format stored in the settings; the others pass 0.
  const int32_t format = mode->OptionsFormat ? TextFormatCode(StoredTextFormatItem()) : 0;
  TIEImageIO& io = FDocument.IO();
  // SaveToText can fail in two ways, by an exception or by setting Aborting, and both have to be
  // checked. The exception brings its own reason; the flag leaves only the file name to show.
  try {
    io.SaveToText(target, format, mode->Mode);
  } catch (const std::exception& e) {
    Message(FileText("MsgSaveFailed") + ReasonText(e.what(), FLanguage));
    return;
  }
  if (io.Aborting) Message(FileText("MsgSaveFailed") + target);
}

// Descriptions are kept by file name, so an image without a file has none to edit.
void TMainForm::DescribeCommand() {
  const std::string& file = FDocument.FileName();
  if (file.empty()) return;
  TDescribeDialog dialog(this, fs::path(file).filename().string(), FDescriptions.Lookup(file));
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  const std::string text = dialog.Description();
  // Accepting with an empty text is passed on as well, and the pane is then shown empty.
  FDescriptions.Set(file, text);
  FPanes[10]->setText(QString::fromStdString(text));
  FPanes[10]->show();
}

// Works on files chosen inside the dialog, not on the open document, so it needs neither an image
// nor PrepareEdit. The dialog reaches the window only through the three callbacks.
void TMainForm::LosslessCutCommand() {
  TLosslessCutDialog dialog(this);
  dialog.AskOpen = [this] {
    // Fresh on each call, so the open dialog starts with no folder and the first filter, and
    // nothing chosen is remembered here.
    std::string folder;
    int filter = 1;
    return FDialogs->OpenImage(*this, folder, filter);
  };
  dialog.AskSave = [this](const std::string& proposed) {
    return AskSaveFileName(FileText("SaveTitle"), "(*.jpg) JPEG - Files|*.jpg;*.jpeg", {}, proposed);
  };
  dialog.OnMessage = [this](const std::string& text) { Message(text); };
  FDialogs->Run(dialog);
}

void TMainForm::DownloadCommand() {
  TUrlDialog dialog(this);
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  const std::string address = dialog.Address();
  // Checked before any transfer starts, so an address of another kind is only named in the
  // message.
  if (!IsDownloadAddress(address)) {
    Message(FileText("MsgNoAddress") + address);
    return;
  }
  // The transfer runs on a worker; the window stays alive and Cancel stops it.
  TUrlDownload download(address);
  // Waits until Done reports the end. The callbacks refer to the local download, which outlives
  // the wait, and the Cancel button borrows its caption from the address dialog.
  WaitWithProgress(this, "DownloadProgress", QString::fromStdString(FileText("Downloading")),
                   QString::fromStdString(ComponentText(&dialog, "Button2", TTextProperty::Caption)),
                   [&download] { return download.Done(); }, {}, [&download] { download.Cancel(); });
  // False covers both a failed and a cancelled transfer; only the failure is reported, since the
  // user knows about the cancelling.
  if (!download.Wait()) {
    if (!download.Cancelled()) Message(FileText("MsgDownloadFailed") + address);
    return;
  }
  // The bytes are treated as any file's: decoded into a fresh object first,
  // so that a picture that cannot be read leaves the shown one alone.
  auto io = std::make_unique<TIEImageIO>();
  TMemoryStream& body = download.Body();
  // Back to the start, because the decoder reads from the stream's current position.
  body.Position(0);
  try {
    io->LoadFromStream(body);
  } catch (const std::exception&) {
    // Turns an exception into the flag, so that the one test below covers a throw, an abort and a
    // missing or empty bitmap.
    io->Aborting = true;
  }
  if (io->Aborting || !io->WorkingBitmap() || io->WorkingBitmap()->IsEmpty()) {
    Message(FileText("MsgDownloadFailed") + address);
    return;
  }
  ShowUntitledImage(std::move(io));
}

// Takes over a decoded picture as a document without a file. The caller must have made sure that
// the working bitmap exists and is not empty, as DownloadCommand does; io is released at the end,
// after its picture and parameters have been assigned to the document.
void TMainForm::ShowUntitledImage(std::unique_ptr<TIEImageIO> io) {
  FDocument.Bitmap().Assign(io->WorkingBitmap());
  FDocument.IO().Params.Assign(io->Params);
  // Assign may bring a name along from the source; an untitled document must not carry one.
  FDocument.IO().Params.FILENAME.clear();
  FDocument.SetUntitled();
  FView->DeSelect();
  // Without a file there are no neighbours in a folder to step to, and the earlier image's undo
  // and pages do not belong to this one.
  for (const char* name : {"pFirst", "pLast", "pPrev", "pNext", "SpTBXSpinEditItem1", "Undo1", "First1", "Last1",
                           "Next1", "Next", "Prev", "Previous1"})
    FStates[name] = false;
  FActions["PrevPage"]->setVisible(false);
  FActions["NextPage"]->setVisible(false);
  EnableView(true);
  HidePanes();
  FPanes[4]->setText("new image");
  FPanes[4]->show();
  ShowDocumentImage(true);
  ShowSizePanes();
  FEditor->Forget();
  FEditor->SetModified(true);  // nothing on disk holds it
  // During a slideshow the image commands are left as they are.
  if (!FSlideshow.Active()) EnableImageCommands(FStates);
}

void TMainForm::PrintCommand() {
  if (!FDocument.HasImage() || !PrepareEdit()) return;
  // Read again before each print, so the set-up last saved by PrintSetupCommand applies.
  LoadPrinterSetup();
  FDocument.IO().MsgLanguage = EffectDialogLanguage(FLanguage);
  // True means that there is nothing left to report. False stands for both cancelling and failing,
  // and the printer's Failure tells them apart.
  if (FDocument.IO().DoPrintPreviewDialog(0, FDocument.CurrentImagePath(), 0, {})) return;
  auto* printer = dynamic_cast<TIEQtPrinter*>(IEGetPrinter());
  if (!printer || printer->Failure() == TPrintFailure::None) return;  // cancelled
  // Where to choose another printer or a file: File > Print setup...
  const auto caption = [this](const char* name) {
    // Menu captions mark their shortcut letter with an ampersand: &File has to appear as File in
    // the message.
    QString text = QString::fromStdString(ComponentText(this, name, TTextProperty::Caption));
    return text.remove('&').toStdString();
  };
  const std::string setup = caption("TBXSubmenuItem1") + " > " + caption("TBXItem11");
  const QPrinter& qt = printer->Printer();
  switch (printer->Failure()) {
    case TPrintFailure::NoPrinter: Message(FileText("MsgNoPrinter") + setup); break;
    case TPrintFailure::NoOutputFile: Message(FileText("MsgNoPrintFile") + setup); break;
    // For any other failure the message names where the output was going: the file for PDF,
    // otherwise the printer.
    default:
      Message(FileText("MsgPrintFailed") +
              (qt.outputFormat() == QPrinter::PdfFormat ? qt.outputFileName() : qt.printerName()).toStdString());
  }
}

void TMainForm::PrintSetupCommand() {
  // Loaded first, so the dialog opens with the saved settings instead of those left on the
  // printer.
  LoadPrinterSetup();
  QPrinter* printer = CurrentQtPrinter();
  if (!printer) return;
  TIEPrintSetupDialog dialog(printer, FDocument.CurrentImagePath(), this);
  dialog.setObjectName("PrinterSetupDialog1");
  dialog.OnMissingFolder = [this](const std::string& folder) { Message(FileText("MsgNoPrintFolder") + folder); };
  // Cancelling leaves the set-up file as it is, and the next print loads its settings from there
  // again.
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  // A failed save is reported by its reason.
  try {
    PrinterSetupSave(PrinterSetupFile(), SetupOfPrinter(*printer));
  } catch (const std::exception& e) {
    Message(ReasonText(e.what(), FLanguage));
  }
}

void TMainForm::AssociateCommand() {
  TAssociationsDialog dialog(this);
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  // The choices are stored before they are applied, so they are kept even when writing the
  // associations fails.
  dialog.StoreSettings();
  const std::string folder = SysProgramFolder();
  if (!ApplyFileAssociations(folder + "mvn", ProgramDesktopIcon(SysDataFolder(), "morvane"), dialog.Boxes()))
    Message(FileText("MsgAssociateFailed"));
}

// With chooser false the desktop's default program opens the file; with true the user picks from
// the programs known for its type.
void TMainForm::ShellOpenCommand(bool chooser) {
  const std::string& file = FDocument.FileName();
  if (file.empty()) return;
  if (!chooser) {
    // The desktop opens it by its type; the name is never part of a command line.
    FDialogs->OpenDocument(*this, file);
    return;
  }
  // The type comes from the file's extension alone, not from its content. With no program for it,
  // a message takes the place of an empty list.
  TOpenWithDialog dialog(this, DesktopApplicationsFor(MimeTypeOfExtension(fs::path(file).extension().string())));
  if (dialog.Count() == 0) {
    Message(FileText("MsgNoApplication"));
    return;
  }
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  // Chosen can be null even after accepting, and then nothing is started.
  if (const TDesktopApplication* app = dialog.Chosen()) LaunchDesktopApplication(*app, file);
}

void TMainForm::DeleteCommand() {
  const std::string file = FDocument.FileName();
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone can still be deleted.
  // The error code keeps a failed lookup from throwing; it counts as no file.
  if (file.empty() || !fs::exists(fs::symlink_status(file, ec))) return;
  if (!FDialogs->Confirm(*this, FileText("MsgDeleteQuestion") + file)) return;
  // In the home trash through Qt's own move (which takes the home trash for
  // what lies on the home folder's mount); elsewhere (another volume's
  // trash), and when Qt's move fails, through ours, which tells why.
  TTrashOutcome outcome;
  const QString name = QString::fromStdString(file);
  // Both must hold for Qt's move: there is a home trash for this file, and the file lies on the
  // same volume as the home folder.
  const bool home = !HomeTrashFor(file).empty() && QStorageInfo(name) == QStorageInfo(QDir::home());
  // Qt's move is tried only when home is true. If it succeeds, outcome keeps its initial value and
  // neither message below appears.
  if (!home || !QFile::moveToTrash(name)) outcome = MoveToTrash(file);
  if (outcome.Failure == TTrashFailure::NoTrash) Message(FileText("MsgNoTrash") + file);
  else if (outcome.Failure != TTrashFailure::None) Message(FileText("MsgDeleteFailed") + file);
  // Goes by the disk, not by the outcome: the image is closed only when the file is really gone,
  // and stays open when it could not be moved.
  if (!fs::exists(fs::symlink_status(file, ec))) CloseImage();
}

void TMainForm::RenameCommand() {
  const std::string file = FDocument.FileName();
  if (file.empty()) return;
  TRenameFileDialog dialog(this, fs::path(file).filename().string());
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  const std::string name = dialog.NewFileName();
  // A slash would move the file into another folder, and . and .. are folders themselves. An empty
  // name gets the same message with nothing after it.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    Message(FileText("MsgBadName") + name);
    return;
  }
  // Only the last part changes: /pictures/a.jpg with the new name b.jpg gives /pictures/b.jpg.
  const std::string target = (fs::path(file).parent_path() / name).string();
  // An unchanged name skips the renaming, which would find the file itself in the way, and goes
  // straight on to opening it.
  if (target != file) {
    int error = 0;
    // Never replaces a file that has the new name.
    if (!RenameNoReplace(file, target, error)) {
      // Sorts the system's error into three texts: the name is taken, the folder or a read-only
      // file system forbids it, or anything else.
      const char* text = error == EEXIST || error == ENOTEMPTY                 ? "MsgRenameExists"
                         : error == EACCES || error == EPERM || error == EROFS ? "MsgRenameDenied"
                                                                               : "MsgRenameFailed";
      Message(FileText(text) + name);
      return;
    }
  }
  // Opened again under the new path, so the document no longer holds the old name.
  OpenImageFile(target);
}
