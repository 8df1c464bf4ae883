#include "app/mainwindow/widgets/dialogplacement.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <algorithm>

namespace {

// While a dialog settles after it was shown: until when (ms since the epoch;
// a second after the window system first answered) it is held where it
// belongs, whether a look found it there once it was framed (a framed
// dialog is held until then, however late a busy machine lets the look
// run), how often it was moved back so far, and the number of its last
// geometry change (its place is checked once changes stopped for a moment).
constexpr const char* kHoldUntil = "morvanePlaceHoldUntil";
constexpr const char* kSettled = "morvanePlaceSettled";
constexpr const char* kMovedBack = "morvanePlaceMovedBack";
constexpr const char* kChange = "morvanePlaceChange";
constexpr qint64 kHoldMilliseconds = 1000;
constexpr int kQuietMilliseconds = 100;
constexpr int kMostMovesBack = 4;

// The window manager's frame around window (none before the first answer),
// asked of the window itself: the widget's frame geometry is the one of its
// last move or resize, and a frame that left the client where it was brings
// neither.
QMargins FrameMargins(const QWidget& window) {
  if (const QWindow* handle = window.windowHandle()) return handle->frameMargins();
  const QRect frame = window.frameGeometry(), client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

}  // namespace

QRect CentredDialog(const QRect& owner, const QSize& dialog, const QMargins& frame, const QRect& screen) {
  QRect client(QPoint(), dialog);
  client.moveCenter(owner.center());
  QRect outer = client.marginsAdded(frame);
  outer.moveLeft(std::max(std::min(outer.left(), screen.left() + screen.width() - outer.width()), screen.left()));
  outer.moveTop(std::max(std::min(outer.top(), screen.top() + screen.height() - outer.height()), screen.top()));
  return outer.marginsRemoved(frame);
}

TDialogPlacement::TDialogPlacement(QWidget& mainWindow) : FMainWindow(mainWindow) {
  qApp->installEventFilter(this);
}

TDialogPlacement::~TDialogPlacement() { qApp->removeEventFilter(this); }

bool TDialogPlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowActivate)
    return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow()) return false;
  if (type == QEvent::Show) {
    Place(*dialog);
    dialog->setProperty(kHoldUntil, qint64(0));
    dialog->setProperty(kSettled, false);
    dialog->setProperty(kMovedBack, 0);
    return false;
  }
  if (!dialog->isVisible()) return false;
  if (dialog->property(kHoldUntil).toLongLong() == 0)
    dialog->setProperty(kHoldUntil, QDateTime::currentMSecsSinceEpoch() + kHoldMilliseconds);
  // Until it has settled, where the window system's answers leave it (a
  // place the window manager chose, a corner reported after the dialog
  // grew) is checked once they stop for a moment, and it is moved back.
  const int change = dialog->property(kChange).toInt() + 1;
  dialog->setProperty(kChange, change);
  QTimer::singleShot(kQuietMilliseconds, this, [this, held = QPointer<QDialog>(dialog), change] {
    if (!held || held->property(kChange).toInt() != change || !held->isVisible()) return;
    const int movedBack = held->property(kMovedBack).toInt();
    const bool framed = !FrameMargins(*held).isNull();
    const bool holding = QDateTime::currentMSecsSinceEpoch() < held->property(kHoldUntil).toLongLong() ||
                         (framed && !held->property(kSettled).toBool());
    if (!holding || movedBack >= kMostMovesBack) return;
    if (Place(*held)) held->setProperty(kMovedBack, movedBack + 1);
    else if (framed) held->setProperty(kSettled, true);
  });
  return false;
}

bool TDialogPlacement::Place(QDialog& dialog) {
  QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : &FMainWindow;
  if (!owner->isVisible()) owner = &FMainWindow;
  QScreen* screen = QGuiApplication::screenAt(owner->geometry().center());
  if (!screen) screen = owner->screen();
  if (!screen || dialog.width() <= 1 || dialog.height() <= 1) return false;
  const QRect area = screen->availableGeometry();
  // Before the window manager framed it, a dialog is taken to get the frame its owner got.
  const QMargins dialogFrame = FrameMargins(dialog);
  const QMargins frame = dialogFrame.isNull() ? FrameMargins(*owner) : dialogFrame;
  // A dialog that chose its own place keeps it, whole on the screen; the
  // others go to the middle of their owner (of the screen while it is hidden).
  const bool chosen = dialog.testAttribute(Qt::WA_Moved);
  const QRect around = chosen                                         ? dialog.geometry()
                       : owner->isVisible() && !owner->isMinimized() ? owner->geometry()
                                                                       : area;
  const QRect target = CentredDialog(around, dialog.size(), frame, area);
  const bool moved = (dialog.geometry().topLeft() - target.topLeft()).manhattanLength() > 2;
  if (moved) dialog.setGeometry(target);
  if (!chosen) dialog.setAttribute(Qt::WA_Moved, false);  // ours is no place of its own
  return moved;
}
