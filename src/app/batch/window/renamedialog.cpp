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
  auto* help = NamedLabel("Label3", Caption("Label3"), this);
  help->setWordWrap(true);
  layout->addWidget(help);

  auto* numbers = NamedGroup("Rename", Caption("Rename"), false, this);
  auto* numberGrid = new QGridLayout(numbers);
  const std::pair<const char*, const char*> counters[] = {{"Label4", "Edit1"}, {"Label1", "Edit2"}, {"Label2", "Edit3"}};
  for (int row = 0; row < 3; ++row) {
    numberGrid->addWidget(NamedLabel(counters[row].first, Caption(counters[row].first), numbers), row, 0);
    numberGrid->addWidget(UpDownEdit(FValues, counters[row].second, 1, numbers), row, 1);
  }
  layout->addWidget(numbers);

  auto* cuts = NamedGroup("ElGroupBox1", Caption("ElGroupBox1"), false, this);
  auto* cutGrid = new QGridLayout(cuts);
  const char* const cutRows[2][3] = {{"removefirst", "first", "Label5"}, {"removelast", "last", "Label6"}};
  for (int row = 0; row < 2; ++row) {
    cutGrid->addWidget(NamedCheck(cutRows[row][0], Caption(cutRows[row][0]), cuts), row, 0);
    cutGrid->addWidget(UpDownEdit(FValues, cutRows[row][1], 1, cuts), row, 1);
    cutGrid->addWidget(NamedLabel(cutRows[row][2], Caption(cutRows[row][2]), cuts), row, 2);
  }
  layout->addWidget(cuts);

  QPushButton* ok = AddBottomButton("Button1");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(AddBottomButton("Button2"), &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(BottomPanel());
  Restore();
}
