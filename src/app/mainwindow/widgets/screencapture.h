#pragma once
// Pictures of the screen for Image > Capture: the desktop of the monitor
// under the pointer, an area dragged with the left mouse button, the window
// in the foreground (frame included) and the window or control clicked at.
// The main window hides while the picture is taken. On X11 only: elsewhere
// (Wayland, no display) Supported() is false.
#include <QImage>
#include <memory>
#include <optional>

class QWidget;

enum class TCaptureKind { Desktop = 0, Area = 1, Window = 2, Object = 3 };

class TScreenCapture {
public:
  virtual ~TScreenCapture() = default;
  virtual bool Supported() const = 0;
  // The picture; nothing when the user cancelled (Escape or the right button).
  virtual std::optional<QImage> Capture(TCaptureKind kind, QWidget& mainWindow) = 0;
};

// The capture of the display the application runs on.
std::unique_ptr<TScreenCapture> MakeScreenCapture();
