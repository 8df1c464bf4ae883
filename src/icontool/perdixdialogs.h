#pragma once
// The system dialogs the icon tool's windows ask: behind functions so that
// tests can answer them. The defaults run the Qt dialogs.
#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct TPerdixDialogs {
  // The files chosen in the open dialog, the focused one first.
  std::function<QStringList(QWidget* owner)> OpenFiles;
  // A folder chosen in the folder browser (start: preselected when it exists); empty when cancelled.
  std::function<QString(QWidget* owner, const QString& title, const QString& start)> BrowseForFolder;
  // A Yes/No question; true for Yes.
  std::function<bool(QWidget* owner, const QString& caption, const QString& text)> Confirm;
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> Info;
  // A colour chosen starting from colour; invalid when cancelled.
  std::function<QColor(QWidget* owner, const QColor& colour)> ChooseColor;

  // The dialogs every window uses (tests replace members).
  static TPerdixDialogs& Current();
};

// The open dialog's filter, in Qt's form.
QString PerdixOpenFilter();
