#include "app/mainwindow/widgets/pagejumpedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

namespace {

// A spin box that keeps its Enter: in a menu, an Enter passed on would run
// the menu's highlighted item as well.
class TEnterSpinBox : public QSpinBox {
public:
  using QSpinBox::QSpinBox;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    QSpinBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
  }
};

}  // namespace

TPageJumpEdit::TPageJumpEdit(QObject* parent) : QWidgetAction(parent) {
  // One widget, made at once: the edit lives in one menu only.
  FBox = new QWidget;
  auto* layout = new QHBoxLayout(FBox);
  layout->setContentsMargins(6, 2, 6, 2);
  FLabel = new QLabel(FBox);
  FSpin = new TEnterSpinBox(FBox);
  FSpin->setObjectName("SpTBXSpinEditItem1_edit");
  FSpin->setKeyboardTracking(false);
  FSpin->setRange(1, 1);
  layout->addWidget(FLabel);
  layout->addWidget(FSpin, 1);
  setDefaultWidget(FBox);
  connect(this, &QAction::changed, this, [this] {
    FLabel->setText(text());
    FBox->setEnabled(isEnabled());
  });
  connect(FSpin, &QAbstractSpinBox::editingFinished, this, [this] { emit JumpRequested(FSpin->value()); });
}

void TPageJumpEdit::SetPages(int count, int current) {
  const QSignalBlocker block(FSpin);
  FSpin->setRange(1, std::max(count, 1));
  FSpin->setValue(std::clamp(current, 1, std::max(count, 1)));
}

#include "moc_pagejumpedit.cpp"
