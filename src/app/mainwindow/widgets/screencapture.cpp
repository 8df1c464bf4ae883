/*
 * Takes a picture of the X11 screen, either straight from the live desktop or cut out of a still
 * of it. Capture hides the main window, waits, lets Take handle the kind asked for, and then shows
 * the window again. Desktop and window pictures are grabbed directly; for an area or an object a
 * still is grabbed first, the overlay lets the user choose on it, and the result is cropped from
 * that still. Rectangles travel in desktop coordinates, and an empty one means that nothing was
 * chosen.
 */
#include "app/mainwindow/widgets/screencapture.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "platform/x11windows.h"

namespace {

// The part of the virtual desktop in r (desktop coordinates).
QImage GrabDesktopRect(const QRect& r) {
  // Starts black because screens of unequal size leave parts of the rectangle that no screen
  // covers.
  QImage result(r.size(), QImage::Format_RGB32);
  result.fill(Qt::black);
  QPainter painter(&result);
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect part = screen->geometry() & r;
    if (part.isEmpty()) continue;
    // grabWindow counts from the screen's own corner. For a screen starting at x 1920 and r
    // covering 1900 to 1999, 80 columns are grabbed from 0 and painted at 20.
    const QPixmap grabbed = screen->grabWindow(0, part.x() - screen->geometry().x(), part.y() - screen->geometry().y(),
                                               part.width(), part.height());
    painter.drawPixmap(part.topLeft() - r.topLeft(), grabbed);
  }
  return result;
}

QRect VirtualDesktop() {
  QRect all;
  for (QScreen* screen : QGuiApplication::screens()) all |= screen->geometry();
  return all;
}

QRect ToQRect(const TScreenRect& r) { return QRect(r.X, r.Y, r.Width, r.Height); }

// A still picture of the whole desktop over every screen, on which the user
// drags an area or points at a window; Escape or the right button cancel.
class TCaptureOverlay : public QWidget {
public:
  TCaptureOverlay(QImage desktop, const QRect& geometry, bool pickWindow)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
        FDesktop(std::move(desktop)),
        FOrigin(geometry.topLeft()),
        FPickWindow(pickWindow) {
    setObjectName("CaptureOverlay");
    setAccessibleName(pickWindow ? "Click a window" : "Drag an area");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    // Moves must arrive with no button held, so that the window under the pointer is marked before
    // the click.
    setMouseTracking(true);
    setGeometry(geometry);
  }
  // The chosen rectangle in desktop coordinates; empty when cancelled.
  QRect Run() {
    show();
    raise();
    activateWindow();
    // The window manager is bypassed and may give no focus, so Escape is secured by a grab.
    grabKeyboard();
    QEventLoop loop;
    FDone = [&loop] { loop.quit(); };
    loop.exec();
    releaseKeyboard();
    hide();
    return FResult;
  }
  QImage Crop(const QRect& r) const { return FDesktop.copy(r.translated(-FOrigin)); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, FDesktop);
    if (FMark.isEmpty()) return;
    painter.setPen(QPen(Qt::red, 2, Qt::DashLine));
    // Drawn one pixel inwards, which keeps the two-pixel pen within the marked area.
    painter.drawRect(FMark.translated(-FOrigin).adjusted(1, 1, -1, -1));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Any button other than the left cancels, through the empty result.
    if (event->button() != Qt::LeftButton) return Finish({});
    FStart = event->globalPosition().toPoint();
    FDragging = !FPickWindow;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->globalPosition().toPoint();
    if (FPickWindow) FMark = WindowAt(at);
    else if (FDragging) FMark = Span(FStart, at);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->globalPosition().toPoint();
    if (FPickWindow) return Finish(WindowAt(at));
    // A click without movement spans 0 by 0, which counts as cancelled.
    if (FDragging) Finish(Span(FStart, at));
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) Finish({});
  }

private:
  // The area between the press and the point, the point's row and column left out.
  static QRect Span(const QPoint& a, const QPoint& b) {
    // Works for drags in any direction: from (50, 80) to (20, 100) gives x 20, y 80, width 30,
    // height 20.
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
  }
  QRect WindowAt(const QPoint& at) const {
    // The overlay covers the whole desktop, so its own id goes along with the query.
    const std::optional<TScreenRect> r = X11WindowAt(at.x(), at.y(), {static_cast<uint32_t>(winId())});
    return r ? ToQRect(*r) : QRect();
  }
  void Finish(const QRect& result) {
    // Cuts off what lies outside the still, such as the off-screen part of a window. The result
    // must be stored before FDone ends Run's loop.
    FResult = result & QRect(FOrigin, FDesktop.size());
    if (FDone) FDone();
  }

  QImage FDesktop;
  QPoint FOrigin, FStart;
  bool FPickWindow, FDragging = false;
  QRect FMark, FResult;
  std::function<void()> FDone;
};

// Lets the window system show what is below the hidden main window.
void Settle(int milliseconds) {
  // An event loop instead of a sleep, so that the hiding is processed during the wait.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

class TX11Capture : public TScreenCapture {
public:
  bool Supported() const override {
    return QGuiApplication::platformName() == "xcb" && X11DisplayAvailable();
  }

  std::optional<QImage> Capture(TCaptureKind kind, QWidget& mainWindow) override {
    const bool shown = mainWindow.isVisible();
    const std::vector<uint32_t> ours = {static_cast<uint32_t>(mainWindow.winId())};
    mainWindow.hide();
    Settle(250);
    std::optional<QImage> result = Take(kind, ours);
    if (shown) {
      mainWindow.show();
      mainWindow.activateWindow();
    }
    return result;
  }

private:
  static std::optional<QImage> Take(TCaptureKind kind, const std::vector<uint32_t>& ours) {
    switch (kind) {
      case TCaptureKind::Desktop: {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return GrabDesktopRect(screen->geometry());
      }
      case TCaptureKind::Window: {
        const std::optional<TScreenRect> r = X11ForegroundWindow(ours);
        if (!r) return std::nullopt;
        // A window partly off the screens is cut to its visible part; one wholly outside gives no
        // picture.
        const QRect rect = ToQRect(*r) & VirtualDesktop();
        if (rect.isEmpty()) return std::nullopt;
        return GrabDesktopRect(rect);
      }
      case TCaptureKind::Area:
      case TCaptureKind::Object: {
        const QRect all = VirtualDesktop();
        // The still is grabbed before the overlay exists, so neither overlay nor mark gets into
        // the picture.
        TCaptureOverlay overlay(GrabDesktopRect(all), all, kind == TCaptureKind::Object);
        const QRect chosen = overlay.Run();
        if (chosen.isEmpty()) return std::nullopt;
        return overlay.Crop(chosen);
      }
    }
    return std::nullopt;
  }
};

}  // namespace

// Made on any platform; callers ask Supported before capturing.
std::unique_ptr<TScreenCapture> MakeScreenCapture() { return std::make_unique<TX11Capture>(); }
