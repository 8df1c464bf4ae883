#include "app/batch/window/runform.h"

#include <QAbstractTableModel>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "app/batch/window/formwidgets.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/languages.h"
#include "app/mainwindow/reasons.h"

// The rows of the run as a list view asks for them: only the rows' texts
// are held, so thousands of rows stay cheap.
class TRunRowsModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  std::vector<TBatchRow> Rows;
  QString Headers[4] = {"N", "Input filename", "Output filename", "Information"};
  // A failed row's reason reads in Language after the run's ErrorPrefix.
  std::string ErrorPrefix, Language;

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(Rows.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const TBatchRow& row = Rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
      case 0: return QString::number(row.Number);
      case 1: return QString::fromStdString(row.Input);
      case 2: return QString::fromStdString(row.Output);
      default: return QString::fromStdString(Information(row));
    }
  }
  std::string Information(const TBatchRow& row) const {
    // A warning of its own (what a damaged input kept) is a reason too. It
    // comes first; a warning added to it ("; " and an output overwritten)
    // is in the language already, and starts with a capital where the
    // pieces of a note go on in small letters.
    if (row.Status == TBatchRowStatus::Warning) {
      const auto small = [&](size_t at) { return at < row.Info.size() && row.Info[at] >= 'a' && row.Info[at] <= 'z'; };
      size_t end = row.Info.find("; ");
      while (end != std::string::npos && small(end + 2)) end = row.Info.find("; ", end + 2);
      if (end == std::string::npos) return ReasonText(row.Info, Language);
      return ReasonText(row.Info.substr(0, end), Language) + row.Info.substr(end);
    }
    if (row.Status != TBatchRowStatus::Error || ErrorPrefix.empty() || row.Info.rfind(ErrorPrefix, 0) != 0)
      return row.Info;
    const std::string reason = row.Info.substr(ErrorPrefix.size());
    if (const std::string shown = ReasonText(reason, Language); shown != reason) return ErrorPrefix + shown;
    // A load failure reads "file: reason"; the file's name stays as it is.
    for (size_t at = reason.find(": "); at != std::string::npos; at = reason.find(": ", at + 2)) {
      const std::string tail = reason.substr(at + 2), shown = ReasonText(tail, Language);
      if (shown != tail) return ErrorPrefix + reason.substr(0, at + 2) + shown;
    }
    return row.Info;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4) return Headers[section];
    return {};
  }
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override {
    if (orientation != Qt::Horizontal || section < 0 || section >= 4 || role != Qt::EditRole) return false;
    Headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
  }
  void SetRows(std::vector<TBatchRow> rows) {
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
  }
  // A row that started, or the end of the row with its number.
  void Put(const TBatchRow& row) {
    const int at = row.Number - 1;
    if (at < static_cast<int>(Rows.size())) {
      Rows[static_cast<size_t>(at)] = row;
      emit dataChanged(index(at, 0), index(at, 3));
      return;
    }
    beginInsertRows({}, static_cast<int>(Rows.size()), at);
    Rows.resize(static_cast<size_t>(at) + 1);
    Rows[static_cast<size_t>(at)] = row;
    endInsertRows();
  }
};

TRunForm::TRunForm(QWidget* parent, TBatchSettings settings, std::vector<std::string> inputs,
                   TMessageStrings& messages, TWindowServices& services)
    : QDialog(parent),
      FRun(std::make_unique<TBatchRun>(std::move(settings), inputs)),
      FInputCount(inputs.size()),
      FMessages(messages),
      FServices(services) {
  setObjectName("Form12");
  const TFormTexts& texts = RunFormTexts();
  setWindowTitle(DesignCaption(texts, "Form12"));
  resize(720, 420);
  auto* layout = new QVBoxLayout(this);
  FModel = new TRunRowsModel(this);
  FModel->ErrorPrefix = FRun->Messages.Get("MsgError");
  FModel->Language = ReadUiLanguage();
  FList = new QTreeView(this);
  FList->setObjectName("ListView1");
  FList->setRootIsDecorated(false);
  FList->setUniformRowHeights(true);
  FList->setAllColumnsShowFocus(true);
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setModel(FModel);
  FList->header()->resizeSection(0, 40);
  FList->header()->resizeSection(1, 186);
  FList->header()->resizeSection(2, 186);
  FList->header()->setStretchLastSection(true);
  layout->addWidget(FList, 1);

  auto* bottom = new QWidget(this);
  bottom->setObjectName("RzPanel2");
  auto* bar = new QHBoxLayout(bottom);
  FGauge = new QProgressBar(bottom);
  FGauge->setObjectName("Gauge1");
  FGauge->setRange(0, static_cast<int>(FInputCount));
  FGauge->setValue(0);
  FGauge->setFormat(QString::fromStdString(GaugeCaptionOf(0, FInputCount)));
  FGauge->setAccessibleName("Gauge1");
  bar->addWidget(FGauge);
  FStatus = new QLabel(bottom);
  FStatus->setObjectName("AdvStatusBar1");
  FStatus->setMinimumWidth(200);
  bar->addWidget(FStatus, 1);
  const auto button = [&](const char* name) {
    auto* b = new QPushButton(DesignCaption(texts, name), bottom);
    b->setObjectName(name);
    bar->addWidget(b);
    return b;
  };
  FStop = button("Button2");
  FExit = button("Button3");
  FSaveLog = button("Button1");
  FExit->setDefault(true);
  FExit->setEnabled(false);
  FSaveLog->setEnabled(false);
  layout->addWidget(bottom);
  PaintFormColours(this, bottom);

  connect(FStop, &QPushButton::clicked, this, &TRunForm::StopRun);
  connect(FExit, &QPushButton::clicked, this, [this] {
    if (FFinished) QDialog::reject();
  });
  connect(FSaveLog, &QPushButton::clicked, this, &TRunForm::SaveLog);
  connect(FList, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const std::string output = FModel->Rows[static_cast<size_t>(index.row())].Output;
    std::error_code ec;
    if (std::filesystem::is_regular_file(output, ec)) FServices.OpenInShell(output);
  });

  // The engine reports on its thread, in row order, while its workers
  // convert several rows at once; the window takes the reports in its own
  // thread (the destructor waits for the engine, so the form outlives it).
  const auto post = [this](std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
  };
  FRun->OnStatus = [this, post](const std::string& text) {
    post([this, text] { FStatus->setText(QString::fromStdString(text)); });
  };
  FRun->OnRowStart = [this, post](const TBatchRow& row) { post([this, row] { RowStarted(row); }); };
  FRun->OnRowDone = [this, post](size_t index) {
    const TBatchRow row = FRun->Rows()[index];
    post([this, row] { RowEnded(row); });
  };
}

TRunForm::~TRunForm() {
  if (FThread.joinable()) {
    FRun->Stop();
    FThread.join();
  }
}

const std::vector<TBatchRow>& TRunForm::Rows() const { return FModel->Rows; }

void TRunForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FStarted || FStartPending) return;
  const std::string language = ReadUiLanguage();
  if (language == LangGerman || language == LangRussian) {
    ApplyFormTexts(this, RunFormTexts(), language);
    for (const TFormText& row : RunFormTexts().Rows)
      if (row.Kind == TFormTextKind::Text)
        if (const std::string* text = row.In(language)) FMessages.Set(row.Component, *text);
  }
  // The engine starts after the form's first paint: its first file's
  // decoding and fresh memory would hold that paint back. A form that is
  // not painted soon (hidden behind others, say) starts all the same.
  FStartPending = true;
  QTimer::singleShot(200, this, [this] {
    if (!FStarted) Start();
  });
}

void TRunForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (FStartPending && !FStarted)
    QTimer::singleShot(0, this, [this] {  // once the painted form is on the screen
      if (!FStarted) Start();
    });
}

void TRunForm::Start() {
  FStarted = true;
  FThread = std::thread([this] {
    FRun->Run();
    QMetaObject::invokeMethod(this, [this] { Ended(); }, Qt::QueuedConnection);
  });
}

void TRunForm::RowStarted(const TBatchRow& row) {
  setWindowTitle(QString::fromStdString(FMessages.Get("MsgConvertingImage") + std::to_string(row.Number) + " (" +
                                        std::to_string(FInputCount) + ")"));
  FModel->Put(row);
  const QModelIndex index = FModel->index(row.Number - 1, 0);
  FList->setCurrentIndex(index);
  FList->scrollTo(index);
}

void TRunForm::RowEnded(const TBatchRow& row) {
  FModel->Put(row);
  ++FRowsEnded;
  FGauge->setValue(static_cast<int>(FRowsEnded));
  FGauge->setFormat(QString::fromStdString(GaugeCaptionOf(FRowsEnded, FInputCount)));
}

void TRunForm::Ended() {
  if (FThread.joinable()) FThread.join();
  FFinished = true;
  FModel->SetRows(FRun->Rows());
  FStatus->setText(QString::fromStdString(FRun->TotalsText()));
  setWindowTitle(QString::fromStdString(FMessages.Get("MsgConversionDone")));
  FGauge->setValue(FGauge->maximum());
  FGauge->setFormat(QString::fromStdString(FRun->GaugeCaption()));
  FStop->setEnabled(false);
  FExit->setEnabled(true);
  FSaveLog->setEnabled(true);
  if (!FRun->Rows().empty()) FServices.OpenInShell(std::filesystem::path(FRun->Rows().back().Output).parent_path().string());
  FServices.Beep();
  const TBatchSettings& settings = FRun->Settings();
  if (settings.UseAdvanced() && settings.Advanced.Bool("ElGroupBox16_Checked") && OnInputsKept)
    OnInputsKept(FRun->RemainingInputs());
  emit RunEnded();
}

void TRunForm::StopRun() {
  FRun->Stop();  // also before the run has begun
  FStop->setEnabled(false);
}

bool TRunForm::SaveLog() {
  const std::string name = FServices.SaveFileName(
      this, QString::fromStdString(FormText(this, RunFormTexts(), "Button1")).remove('&').toStdString(),
      "(*.txt) Text Files (*.txt)");
  if (name.empty()) return true;
  if (!FRun->SaveLog(name).empty()) return true;
  FServices.Message(this, FileFailureMessage(true, name));
  return false;
}

void TRunForm::WaitForEnd() {
  if (FFinished || (!FStarted && !FStartPending)) return;
  QEventLoop loop;
  connect(this, &TRunForm::RunEnded, &loop, &QEventLoop::quit);
  loop.exec();
}

void TRunForm::reject() {
  if (FFinished || (!FStarted && !FStartPending)) QDialog::reject();
}

#include "moc_runform.cpp"
