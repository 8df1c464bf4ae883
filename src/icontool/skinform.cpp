// Skinned borderless windows of the icon tool.
#include "icontool/skinform.h"

#include <QMouseEvent>
#include <QWindow>

#include "icontool/formshadow.h"

void TMoveLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    if (QWindow* w = window()->windowHandle()) w->startSystemMove();
  QLabel::mousePressEvent(event);
}

void SetUpSkin(QWidget* form, TSkinLayout layout, const std::string& skinFile, int moveHeight) {
  auto* background = new QLabel(form);
  background->setObjectName("ImageBk");
  background->setGeometry(0, 0, form->width(), form->height());
  background->setPixmap(QPixmap::fromImage(PaintSkin(layout, QImage(QString::fromStdString(skinFile)), form->width(), form->height())));
  background->lower();
  auto* move = new TMoveLabel(form);
  move->setObjectName("LabelMove");
  move->setGeometry(0, 0, form->width(), moveHeight);
  move->setAttribute(Qt::WA_TranslucentBackground);
  form->setMask(SkinWindowRegion(form->width(), form->height()));
}

std::unique_ptr<TFormShadow> AttachShadow(QWidget* form) {
  auto shadow = std::make_unique<TFormShadow>();
  shadow->SetShadowColor(PerdixShadowColour);
  shadow->SetForm(form);
  return shadow;
}
