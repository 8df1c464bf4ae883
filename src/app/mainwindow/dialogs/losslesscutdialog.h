#pragma once
// "Lossless cut..." (LossLess2): open a JPEG, drag a rectangle over it, save
// the rectangle as a new JPEG cut from the compressed data.
#include <QDialog>
#include <functional>
#include <string>

#include "app/mainwindow/languages.h"
#include "app/mainwindow/losslesscut.h"

class TIEImageView;

class TLosslessCutDialog : public QDialog {
  Q_OBJECT

public:
  explicit TLosslessCutDialog(QWidget* parent);
  // Open: the chosen file becomes the source and is shown.
  void OpenSource(const std::string& fileName);
  // Save: the view's selection (the whole image without one) cut into target.
  TCutResult SaveCut(const std::string& target);
  const std::string& SourceFileName() const { return FSourceFileName; }
  TIEImageView& View() { return *FView; }

  // The dialogs the buttons ask: a file name, "" on Cancel.
  std::function<std::string()> AskOpen;
  std::function<std::string(const std::string& proposed)> AskSave;
  std::function<void(const std::string&)> OnMessage;
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TIEImageView* FView;
  std::string FSourceFileName;
};
