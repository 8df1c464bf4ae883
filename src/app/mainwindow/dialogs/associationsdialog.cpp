/*
 * Lets the user tick the file types to associate and remembers the ticks; it registers nothing
 * with the system itself. Extensions() drives the rest: the constructor makes one check box per
 * entry, and a box's place in the list gives its object name and its settings key. Boxes() hands
 * the result to the caller, and StoreSettings(), which the dialog's own methods don't call, saves
 * it.
 */
#include "app/mainwindow/dialogs/associationsdialog.h"

#include "app/mainwindow/dialogs/dialogparts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"
#include "platform/formstorage.h"

namespace {

// Object name, kind, English, German, Russian. The check boxes have no rows on purpose of use:
// their captions are the extensions, which Boxes() reads back, so they must not be translated.
const char* const kAssociationTexts = R"(
Form26|c|Set file associations (shell integration)|Dateizuordnung erstellen (Shell-Integration)|Связать Morvane со следующими форматами
ElGroupBox1|c|File types|Dateitypen|Графические фоматы
Button1|c|Select all|Alle auswählen|Выбрать все
Button2|c|Remove all|Keine auswählen|Убрать все
Button3|c|OK|OK|OK
Button4|c|Cancel|Abbrechen|Отмена
)";

// The boxes' stored states, in a section of the form's own.
TFormValues AssociationSettings() {
  // Static because the properties below take key.c_str(): the strings have to outlive this
  // function, as the returned TFormValues may still point to them. The list is filled once, on the
  // first call. Numbering starts at 1, so "BMP" is CheckBox1_Checked.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> list;
    for (size_t i = 1; i <= TAssociationsDialog::Extensions().size(); ++i)
      list.push_back("CheckBox" + std::to_string(i) + "_Checked");
    return list;
  }();
  std::vector<TFormProperty> properties;
  for (const std::string& key : keys) properties.push_back({key.c_str(), TFormPropertyKind::Bool, "False"});
  return TFormValues("file_associations", properties);
}

}  // namespace

const std::vector<TTextRow>& TAssociationsDialog::Texts() { return TextRowsOf(kAssociationTexts); }

// The order is part of the stored format, since the keys hold the position and not the extension.
// Inserting an entry before "GIF" would hand its stored tick, CheckBox4_Checked, to the newcomer;
// new entries belong at the end.
const std::vector<std::string>& TAssociationsDialog::Extensions() {
  static const std::vector<std::string> extensions = {
      "BMP", "RLE",  "DIB",  "GIF",   "JPG",  "JPEG", "JPE", "JIF", "JFIF", "JFI", "THM", "PNG", "TIFF", "TIF",
      "FAX", "G3F",  "G3N",  "TGA",   "TARGA", "TAR", "AFI", "PIX", "PSD",  "PDD", "PCD", "WMF", "EMF",  "PSP",
      "PCX", "PCC",  "SCR",  "JP2",   "J2K",  "JPC",  "JPX", "J2C", "PIC",  "CEL", "ICB", "VDA", "WIN",  "VST",
      "TPIC", "TPI", "CUT",  "RGB",   "RGBA", "SGI",  "BW",  "INT", "INTA", "RLA", "RPF", "PPM", "PBM",  "PGM",
      "PXM", "PNM",  "ICO",  "CUR",   "ANI",  "EPS",  "411", "WBMP", "WBM", "ARW", "BAY", "BMQ", "CR2",  "CRW",
      "CS1", "DC2",  "DCR",  "DNG",   "ERF",  "FFF",  "HDR", "IA",  "K25",  "KC2", "KDC", "MDC", "MOS",  "MRW",
      "NEF", "ORF",  "PXN",  "RAF",   "RAW",  "RDC",  "SR2", "SRF", "STI",  "X3F", "WAP", "DICOM", "DCM", "DIC",
      "JBIG", "JBG", "JBI",  "JNG"};
  return extensions;
}

TAssociationsDialog::TAssociationsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form26");
  setWindowTitle("Set file associations (shell integration)");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("File types", this);
  group->setObjectName("ElGroupBox1");
  auto* grid = new QGridLayout(group);
  TFormValues settings = AssociationSettings();
  // Must come before the loop, which reads each box's stored state as it creates the box.
  settings.RestoreFromSettings();
  const std::vector<std::string>& extensions = Extensions();
  for (size_t i = 0; i < extensions.size(); ++i) {
    auto* box = new QCheckBox(QString::fromStdString(extensions[i]), group);
    box->setObjectName(QString("CheckBox%1").arg(i + 1));
    box->setChecked(settings.Bool("CheckBox" + std::to_string(i + 1) + "_Checked"));
    // Eight boxes to a row: "JFI", at index 9, is CheckBox10 in row 1, column 1.
    grid->addWidget(box, static_cast<int>(i / 8), static_cast<int>(i % 8));
    // Kept in list order, which StoreSettings() relies on to rebuild the keys. The group box owns
    // the widgets.
    FBoxes.push_back(box);
  }
  layout->addWidget(group);
  auto* panel = new QWidget(this);  // the button panel, in the Options' bottom colour
  panel->setObjectName("RzPanel1");
  auto* row = new QHBoxLayout(panel);
  // Adds a button to the row at once, so the order of the calls is the order on screen, and the
  // stretch between them pushes OK and Cancel to the right. Auto-default is off so that Enter goes
  // to OK, the default button.
  const auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, panel);
    b->setObjectName(name);
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  connect(button("Button1", "Select all"), &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(button("Button2", "Remove all"), &QPushButton::clicked, this, [this] { SetAll(false); });
  row->addStretch();
  QPushButton* ok = button("Button3", "OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(button("Button4", "Cancel"), &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(panel);
}

// One pair per box, in the order of Extensions(): the caption as extension, upper case and without
// a dot, and whether it is ticked.
std::vector<std::pair<std::string, bool>> TAssociationsDialog::Boxes() const {
  std::vector<std::pair<std::string, bool>> boxes;
  for (QCheckBox* box : FBoxes) boxes.emplace_back(box->text().toStdString(), box->isChecked());
  return boxes;
}

// Changes the boxes on screen only; nothing is stored until StoreSettings().
void TAssociationsDialog::SetAll(bool checked) {
  for (QCheckBox* box : FBoxes) box->setChecked(checked);
}

// Uses the same 1-based keys as the constructor and writes unticked boxes too, so a removed tick
// replaces an earlier stored one.
void TAssociationsDialog::StoreSettings() {
  TFormValues settings = AssociationSettings();
  for (size_t i = 0; i < FBoxes.size(); ++i)
    settings.SetBool("CheckBox" + std::to_string(i + 1) + "_Checked", FBoxes[i]->isChecked());
  settings.StoreToSettings();
}

void TAssociationsDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

#include "moc_associationsdialog.cpp"
