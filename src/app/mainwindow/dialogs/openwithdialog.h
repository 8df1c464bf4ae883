#pragma once
// "Open with..." (OpenWithDialog): the applications of the desktop that open
// the file's type; the chosen one is started with the file as one argument.
#include <QDialog>
#include <string>
#include <vector>

#include "app/mainwindow/languages.h"
#include "platform/desktopfiles.h"

class QListWidget;

class TOpenWithDialog : public QDialog {
  Q_OBJECT

public:
  TOpenWithDialog(QWidget* parent, std::vector<TDesktopApplication> applications);
  int Count() const { return static_cast<int>(FApplications.size()); }
  QListWidget* List() const { return FList; }
  // The chosen application, nullptr when none.
  const TDesktopApplication* Chosen() const;
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::vector<TDesktopApplication> FApplications;
  QListWidget* FList;
};

// Starts the application with file, detached, its arguments as a list.
bool LaunchDesktopApplication(const TDesktopApplication& application, const std::string& file);
