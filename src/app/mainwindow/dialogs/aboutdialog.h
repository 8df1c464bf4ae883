#pragma once
// The about box ("Form10") and the PostScript help ("Form18"). Their links
// open through the desktop (QDesktopServices).
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/mainwindow/languages.h"

class TAboutDialog : public QDialog {
  Q_OBJECT

public:
  explicit TAboutDialog(QWidget* parent);
  static const std::vector<TTextRow>& Texts();
  // The language whose texts the box shows ("English" until shown in
  // another).
  const std::string& ShownLanguage() const { return FLanguage; }
  // "Website" and "Support": the page each opens in the shown language.
  std::string WebsiteAddress() const;
  std::string SupportAddress() const;
  // Opens an address (by default through QDesktopServices).
  std::function<void(const std::string& url)> OpenUrl;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::string FLanguage = "English";
};

class TPostScriptHelpDialog : public QDialog {
  Q_OBJECT

public:
  explicit TPostScriptHelpDialog(QWidget* parent);
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;
};
