#pragma once
// Where the main window's dialogs open: centred on the window they belong
// to (their parent's window, else the main window), whole on that window's
// screen, the title bar never above the screen's top. Qt's own placement
// trusts the window geometry it last heard of and, after a window was hidden
// and shown again (a desktop capture), put a dialog at the screen's corner
// with its title bar off the screen. An application event filter made by the
// main window places every dialog when it is shown, and for a second after,
// and until it was found where it belongs once framed, moves it back where
// the window manager's answers put it elsewhere:
//
//   FDialogPlacement = std::make_unique<TDialogPlacement>(*this);
#include <QMargins>
#include <QObject>
#include <QRect>

class QDialog;
class QWidget;

// Where a dialog of size dialog goes (its client area): centred on owner
// (the owner's client area), then moved so that with its window frame it is
// whole on screen, or at the screen's top-left corner when it is larger.
QRect CentredDialog(const QRect& owner, const QSize& dialog, const QMargins& frame, const QRect& screen);

class TDialogPlacement : public QObject {
public:
  explicit TDialogPlacement(QWidget& mainWindow);
  ~TDialogPlacement() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Moves dialog to where it belongs (its window frame taken to be its
  // owner's before the window manager framed it); false when it was there.
  bool Place(QDialog& dialog);

  QWidget& FMainWindow;
};
