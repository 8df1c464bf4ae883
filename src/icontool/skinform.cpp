// Skinned borderless windows of the icon tool.
#include "icontool/skinform.h"

#include <QMouseEvent>
#include <QScreen>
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

QPoint SkinnedFormPlace(const QSize& form, const QRect& available) {
  constexpr int margin = 16;  // the shadow round the form
  const auto centred = [](int start, int room, int size) {
    if (size + 2 * margin <= room) return start + (room - size) / 2;  // the shadow too
    return size <= room ? start + (room - size) / 2 : start;
  };
  return {centred(available.left(), available.width(), form.width()),
          centred(available.top(), available.height(), form.height())};
}

QSize SkinnedFormSize(const QSize& wanted, const QRect& available) {
  return available.isEmpty() ? wanted : wanted.boundedTo(available.size());
}

void PlaceSkinnedForm(QWidget* form) {
  const QScreen* screen = form->screen();
  if (!screen) return;
  form->move(SkinnedFormPlace(form->size(), screen->availableGeometry()));
}
