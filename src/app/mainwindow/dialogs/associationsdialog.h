#pragma once
// "Set file associations..." (Form26): one box per image extension; OK makes
// this program open the checked ones and gives the others back. The boxes
// show the last confirmed choice, kept in the form's own settings section.
#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/languages.h"

class QCheckBox;

class TAssociationsDialog : public QDialog {
  Q_OBJECT

public:
  explicit TAssociationsDialog(QWidget* parent);
  // The 102 extensions, in the order of the boxes.
  static const std::vector<std::string>& Extensions();
  // Every box: (caption, checked).
  std::vector<std::pair<std::string, bool>> Boxes() const;
  void SetAll(bool checked);
  // The boxes into the settings (after OK).
  void StoreSettings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::vector<QCheckBox*> FBoxes;
};
