/*
 * The constructor starts the device search with std::async and a 50 ms timer that polls its
 * future, so the worker touches no widget and the list is filled on the GUI thread. TakeDevices
 * collects the result once and sets FDone, which showEvent and WaitForDevices test. Chosen then
 * reads the device name kept in the current list item.
 */
#include "app/mainwindow/dialogs/scannerdialog.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {
const char* const kScannerTexts = R"(
SelectScanner|c|Select scanner|Scanner auswählen|Выбор сканера
Label1|c|Scanners:|Scanner:|Сканеры:
Searching|x|Looking for scanners...|Scanner werden gesucht...|Поиск сканеров...
NoScanner|x|No scanner was found.|Es wurde kein Scanner gefunden.|Сканеры не найдены.
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";
}  // namespace

const std::vector<TTextRow>& TScannerDialog::Texts() { return TextRowsOf(kScannerTexts); }

std::string TScannerDialog::Text(const char* name) const {
  return TableText(kScannerTexts, name, ReadUiLanguage());
}

TScannerDialog::TScannerDialog(QWidget* parent, std::string current) : QDialog(parent), FCurrent(std::move(current)) {
  setObjectName("SelectScanner");
  setWindowTitle("Select scanner");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Scanners:", this);
  label->setObjectName("Label1");
  layout->addWidget(label);
  FList = new QListWidget(this);
  FList->setObjectName("DeviceList");
  FList->setAccessibleName(AccessibleName("Scanners"));
  FList->setMinimumSize(360, 160);
  label->setBuddy(FList);
  layout->addWidget(FList, 1);
  FState = new QLabel(this);
  FState->setObjectName("State");
  layout->addWidget(FState);
  AddOkCancel(this, layout, "Button1", "Button2");
  connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  FSearch = std::async(std::launch::async, [] { return TIEScanner::Devices(); });
  FPoll = new QTimer(this);
  connect(FPoll, &QTimer::timeout, this, [this] {
    // A wait of zero seconds only asks for the state, so a slow search never blocks the GUI here.
    if (FSearch.wait_for(std::chrono::seconds(0)) == std::future_status::ready) TakeDevices();
  });
  FPoll->start(50);
}

// A future from std::async waits in its destructor, so destroying the dialog during a search
// blocks until Devices() returns.
TScannerDialog::~TScannerDialog() = default;

void TScannerDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  // The search may have ended before the dialog is shown; the test keeps the result text from
  // being overwritten.
  if (!FDone) FState->setText(QString::fromStdString(Text("Searching")));
  QDialog::showEvent(event);
}

void TScannerDialog::TakeDevices() {
  if (FDone) return;
  // get() leaves the future without a state, after which wait_for must not be called, so the timer
  // stops first and FDone bars a second get().
  FPoll->stop();
  FDone = true;
  FDevices = FSearch.get();
  for (const TIEScannerDevice& device : FDevices) {
    std::string text = device.Vendor + " " + device.Model;
    if (!device.Type.empty()) text += " (" + device.Type + ")";
    auto* item = new QListWidgetItem(QString::fromStdString(text + "  " + device.Name), FList);
    // The row text is only for display; Chosen reads the bare device name from here.
    item->setData(Qt::UserRole, QString::fromStdString(device.Name));
    if (device.Name == FCurrent) FList->setCurrentItem(item);
  }
  // Falls back to the first device when FCurrent is empty or was not found.
  if (!FDevices.empty() && !FList->currentItem()) FList->setCurrentRow(0);
  FState->setText(FDevices.empty() ? QString::fromStdString(Text("NoScanner")) : QString());
  findChild<QPushButton*>("Button1")->setEnabled(!FDevices.empty());
}

const std::vector<TIEScannerDevice>& TScannerDialog::WaitForDevices() {
  // FDone is set by the poll timer, which fires only while events are processed, so this loop must
  // run on the GUI thread. The short sleep keeps it from spinning when no event is pending.
  while (!FDone) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!FDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return FDevices;
}

std::string TScannerDialog::Chosen() const {
  const QListWidgetItem* item = FList->currentItem();
  return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

#include "moc_scannerdialog.cpp"
