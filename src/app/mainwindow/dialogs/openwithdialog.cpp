/*
 * Shows a list of programs and tells the caller which one was picked. The dialog itself starts
 * nothing: the caller takes Chosen after the dialog is accepted and passes it to
 * LaunchDesktopApplication. List rows and FApplications share their order, and that is the sole
 * link between the two.
 */
#include "app/mainwindow/dialogs/openwithdialog.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {
const char* const kOpenWithTexts = R"(
OpenWithDialog|c|Open with|Öffnen mit|Открыть с помощью
Label1|c|Choose the program to open the file with:|Wählen Sie das Programm zum Öffnen der Datei:|Выберите программу для открытия файла:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";
}  // namespace

const std::vector<TTextRow>& TOpenWithDialog::Texts() { return TextRowsOf(kOpenWithTexts); }

TOpenWithDialog::TOpenWithDialog(QWidget* parent, std::vector<TDesktopApplication> applications)
    : QDialog(parent), FApplications(std::move(applications)) {
  setObjectName("OpenWithDialog");
  setWindowTitle("Open with");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Choose the program to open the file with:", this);
  label->setObjectName("Label1");
  layout->addWidget(label);
  FList = new QListWidget(this);
  FList->setObjectName("ListBox1");
  FList->setAccessibleName(AccessibleName("Programs"));
  // Sorting or filtering the list widget would break the match between row and vector index that
  // Chosen relies on.
  for (const TDesktopApplication& app : FApplications) FList->addItem(QString::fromStdString(app.Name));
  // Preselects the first program, so OK has a choice at once. An empty list leaves the current row
  // at -1.
  if (!FApplications.empty()) FList->setCurrentRow(0);
  layout->addWidget(FList);
  connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  AddOkCancel(this, layout, "Button1", "Button2");
}

// The pointer leads into the dialog's own vector, so it must be used or copied before the dialog
// is destroyed.
const TDesktopApplication* TOpenWithDialog::Chosen() const {
  const int row = FList->currentRow();
  return row >= 0 && row < Count() ? &FApplications[static_cast<size_t>(row)] : nullptr;
}

void TOpenWithDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

bool LaunchDesktopApplication(const TDesktopApplication& application, const std::string& file) {
  const std::vector<std::string> args = DesktopExecArguments(application.Exec, file);
  // No arguments means there is no program to run, and nothing is started.
  if (args.empty()) return false;
  QStringList rest;
  // The first argument is the program, the rest its parameters. They go over as a list without a
  // shell, so a file name with spaces stays one argument.
  for (size_t i = 1; i < args.size(); ++i) rest << QString::fromStdString(args[i]);
  return QProcess::startDetached(QString::fromStdString(args[0]), rest);
}

#include "moc_openwithdialog.cpp"
