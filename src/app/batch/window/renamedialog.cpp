#include "app/batch/window/renamedialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/batch/batchsettings.h"
#include "app/batch/window/formwidgets.h"

TRenameDialog::TRenameDialog(QWidget* parent, TWindowServices& services)
    : TSettingsDialog(parent, "Form28", RenameSettings(), RenameSettingsTexts(), services) {
  auto* layout = new QVBoxLayout(this);
  QLabel* help = Label("Label3");
  help->setWordWrap(true);
  layout->addWidget(help);

  QGroupBox* numbers = Group("Rename");
  auto* numberGrid = new QGridLayout(numbers);
  const std::pair<const char*, const char*> counters[] = {{"Label4", "Edit1"}, {"Label1", "Edit2"}, {"Label2", "Edit3"}};
  for (int row = 0; row < 3; ++row) {
    numberGrid->addWidget(Label(counters[row].first), row, 0);
    numberGrid->addWidget(Spin(counters[row].second, 1), row, 1);
  }
  layout->addWidget(numbers);

  QGroupBox* cuts = Group("ElGroupBox1");
  auto* cutGrid = new QGridLayout(cuts);
  const char* const cutRows[2][3] = {{"removefirst", "first", "Label5"}, {"removelast", "last", "Label6"}};
  for (int row = 0; row < 2; ++row) {
    cutGrid->addWidget(Check(cutRows[row][0]), row, 0);
    cutGrid->addWidget(Spin(cutRows[row][1], 1), row, 1);
    cutGrid->addWidget(Label(cutRows[row][2]), row, 2);
  }
  layout->addWidget(cuts);

  AddOkCancel("Button1", "Button2");
  layout->addWidget(BottomPanel());
  Restore();
}

#include "moc_renamedialog.cpp"
