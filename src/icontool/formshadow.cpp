// Shadow window of the icon tool's borderless forms.
#include "icontool/formshadow.h"

#include <QEvent>
#include <QPainter>

#include "icontool/skin.h"

// Keeps a separate, input-transparent window in step behind another window to act as its shadow.
// Events of the watched form arrive in eventFilter and lead to Follow, which shows or hides the
// shadow, has Rebuild renew the picture when the form's size changed, and moves the window;
// paintEvent only copies the finished picture. Nothing appears until SetForm has supplied a form.
TFormShadow::TFormShadow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
  setObjectName("FormShadow");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TFormShadow::~TFormShadow() {
  if (FForm) FForm->removeEventFilter(this);
}

void TFormShadow::SetForm(QWidget* form) {
  if (form == FForm) return;
  if (FForm) FForm->removeEventFilter(this);
  FForm = form;
  FPicture = QImage();
  if (FForm) {
    FForm->installEventFilter(this);
    Follow();
  }
}

void TFormShadow::SetShadowColor(uint32_t colour) {
  if (colour == FColour) return;
  FColour = colour;
  if (!FPicture.isNull()) {
    // Both reinterpretations change only the format label, not the bytes, so the recolouring works
    // on the stored values without a conversion.
    FPicture.reinterpretAsFormat(QImage::Format_ARGB32);
    ColourShadowPicture(FPicture, FColour, false);
    FPicture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    update();
  }
}

void TFormShadow::SetShadowVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  Follow();
}

void TFormShadow::Rebuild() {
  // A margin of 16 pixels on each side: a 200 x 100 form gets a 232 x 132 picture.
  const QSize wanted(FForm->width() + 32, FForm->height() + 32);
  if (FPicture.size() == wanted) return;
  const QRegion region = FForm->mask();
  FPicture = BuildShadowPicture(FForm->width(), FForm->height(), region, FColour);
  ++FRebuilds;
  resize(wanted);
  update();
}

void TFormShadow::Follow() {
  if (!FForm) return;
  const bool normal = !(FForm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  if (FVisible && normal && FForm->isVisible()) {
    Rebuild();
    move(FForm->x() + Offset - 16, FForm->y() + Offset - 16);
    if (!isVisible()) {
      show();
      // Showing the shadow can put it on top, so the form is raised again.
      FForm->raise();
    }
  } else {
    hide();
  }
}

bool TFormShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FForm) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange: Follow(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormShadow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the old pixels; blending would darken the shadow at each repaint.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, FPicture);
}

#include "moc_formshadow.cpp"
