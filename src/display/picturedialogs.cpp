// The library's open and save picture dialogs over QFileDialog.
#include "display/picturedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include "display/effectpreviews.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace {

// One text in the three languages; the literals are UTF-8 and PictureDialogText picks the column.
struct TPictureDialogText {
  const char* English;
  const char* German;
  const char* Russian;
};
// The values index kPictureDialogTexts, so both lists must keep the same order and grow together.
enum TPictureDialogTextId { kOpenTitle, kSaveTitle, kAllPictures, kAllFiles, kImage, kOptions };
constexpr TPictureDialogText kPictureDialogTexts[] = {
    {"Open picture", "Bild öffnen", "Открыть изображение"},
    {"Save picture", "Bild speichern", "Сохранить изображение"},
    {"All pictures", "Alle Bilder", "Все изображения"},
    {"All files", "Alle Dateien", "Все файлы"},
    {"Image:", "Bild:", "Изображение:"},
    {"Options...", "Optionen...", "Параметры..."},
};

// Column 1 is German and 2 Russian; any other number gives English, so an unknown language needs
// no check by the caller.
QString PictureDialogText(TPictureDialogTextId id, int column) {
  const TPictureDialogText& t = kPictureDialogTexts[id];
  return QString::fromUtf8(column == 1 ? t.German : column == 2 ? t.Russian : t.English);
}

// "*.a *.A" for each extension of a ";" list (names are case-sensitive here).
QString PatternsOf(const std::string& extensions) {
  QStringList patterns;
  for (const QString& e : QString::fromStdString(extensions).split(';', Qt::SkipEmptyParts)) {
    // Strips an optional star and an optional dot in front, so "*.jpg", ".jpg" and "jpg" all
    // become "jpg". A lone "*" leaves nothing and is skipped. "jpg;.tif" ends as "*.jpg *.JPG
    // *.tif *.TIF".
    const QString ext = e.trimmed().remove(QRegularExpression("^\\*?\\.?"));
    if (ext.isEmpty()) continue;
    for (const QString& form : {ext.toLower(), ext.toUpper()})
      if (!patterns.contains("*." + form)) patterns << "*." + form;
  }
  return patterns.join(' ');
}

// The first extension of a name filter ("Name (*.jpg *.JPG)" gives "jpg");
// empty for "*" or none.
QString FirstExtension(const QString& nameFilter) {
  // The match stops at the first character that is not a letter, digit or underscore, here the
  // space or the closing bracket. "(*)" has no dot and does not match.
  const QRegularExpressionMatch m = QRegularExpression("\\*\\.([A-Za-z0-9_]+)").match(nameFilter);
  return m.hasMatch() ? m.captured(1).toLower() : QString();
}

}  // namespace

QStringList IEQtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // Parts go in pairs of name and patterns. "A|*.a;*.b|B" gives just "A (*.a *.b)": the last name
  // has no partner and is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
    if (!patterns.isEmpty()) filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

QStringList IEQtPictureFilters(bool save, int languageColumn) {
  QStringList filters, all;
  for (const auto& info : IEFileFormats()) {
    // A format is listed only if it has the procedure for this direction, so one that can be read
    // but not written is missing from the save dialog.
    if (!(save ? bool(info->WriteProc) : bool(info->ReadProc))) continue;
    const QString patterns = PatternsOf(info->ExtensionList);
    if (patterns.isEmpty()) continue;
    filters << QString::fromStdString(info->Description) + " (" + patterns + ")";
    all << patterns;
  }
  if (!save) {
    // Added after the loop because it needs the patterns of every listed format. Saving gets
    // neither general filter, as the chosen one there stands for a format and supplies the
    // extension.
    filters.prepend(PictureDialogText(kAllPictures, languageColumn) + " (" + all.join(' ') + ")");
    filters << PictureDialogText(kAllFiles, languageColumn) + " (*)";
  }
  return filters;
}

std::string IEQtFileDialog(TIEImageIO& io, TIEFileDialogRequest& request) {
  const int column = EffectPreviewLanguageColumn(io.MsgLanguage);
  // A modal widget is preferred as the parent, so the file dialog opens above it and not behind.
  QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
  QFileDialog dialog(parent);
  dialog.setObjectName(request.Save ? "IESaveDialog" : "IEOpenDialog");
  dialog.setWindowTitle(request.Title.empty() ? PictureDialogText(request.Save ? kSaveTitle : kOpenTitle, column)
                                              : QString::fromStdString(request.Title));
  // Needed for the extra row: only Qt's own dialog has the grid layout and the "fileNameEdit"
  // field used below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(request.Filter.empty() ? IEQtPictureFilters(request.Save, column)
                                               : IEQtNameFilters(request.Filter));
  if (!request.InitialDir.empty()) dialog.setDirectory(QString::fromStdString(request.InitialDir));
  if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));

  // The row below the dialog's own: the image of a multi-image file, or the
  // chosen format's options.
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  QSpinBox* image = nullptr;
  if (request.Save) {
    auto* options = new QPushButton(PictureDialogText(kOptions, column), &dialog);
    options->setObjectName("Options");
    options->setAutoDefault(false);
    // Capturing locals by reference works because clicks arrive only while exec runs inside this
    // function.
    QObject::connect(options, &QPushButton::clicked, &dialog, [&] {
      QString ext = FirstExtension(dialog.selectedNameFilter());
      // An extension typed in the name wins over the filter: "a.png" under a JPEG filter opens the
      // PNG options. Without the field, the filter alone decides.
      if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
        if (!QFileInfo(name->text()).suffix().isEmpty()) ext = QFileInfo(name->text()).suffix();
      const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(ext.toStdString());
      if (info && info->ParamDialogPages) io.DoPreviews(info->ParamDialogPages);
    });
    if (grid) grid->addWidget(options, grid->rowCount(), 0, 1, -1, Qt::AlignRight);
  } else {
    auto* label = new QLabel(PictureDialogText(kImage, column), &dialog);
    image = new QSpinBox(&dialog);
    image->setObjectName("ImageIndex");
    image->setAccessibleName(label->text());
    label->setBuddy(image);
    image->setRange(0, 0);
    image->setEnabled(false);
    QObject::connect(&dialog, &QFileDialog::currentChanged, image, [image](const QString& path) {
      // A folder or a name that is no file counts as 0 images, which keeps the box at 0 and
      // disabled.
      const int count = QFileInfo(path).isFile() ? IEGetFileImageCount(path.toStdString()) : 0;
      // Indexes start at 0, so 5 images give 0 to 4. The spin box pulls its value into the new
      // range: index 4 becomes 1 on a file of two images.
      image->setRange(0, std::max(count - 1, 0));
      image->setEnabled(count > 1);
    });
    if (grid) {
      // Read once, since adding the label raises rowCount and would put the spin box one row
      // lower.
      const int row = grid->rowCount();
      grid->addWidget(label, row, 0);
      grid->addWidget(image, row, 1, 1, -1);
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString chosen = dialog.selectedFiles().front();
  // "photo" under "(*.jpg *.JPG)" becomes "photo.jpg", while "photo.v2" already has a suffix and
  // stays.
  if (request.Save && QFileInfo(chosen).suffix().isEmpty()) {
    const QString ext = FirstExtension(dialog.selectedNameFilter());
    if (!ext.isEmpty()) chosen += "." + ext;
  }
  // The box exists only in the open dialog, so saving leaves ImageIndex alone; so does cancelling,
  // which returned earlier.
  if (image) request.ImageIndex = image->value();
  return chosen.toStdString();
}
