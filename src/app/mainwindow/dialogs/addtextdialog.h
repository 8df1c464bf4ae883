#pragma once
// "Add Text" (Form15): the lines of text, their font and colour, the box's
// colour and transparency (percent), the box's width rule ("Full size") and
// its position (top, bottom or X and Y). Stored in section "add_text"
// whenever it closes.
#include <QDialog>
#include <QFont>
#include <string>
#include <vector>

#include "app/common/textdraw.h"
#include "app/mainwindow/dialogs/dialogparts.h"
#include "platform/formstorage.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

class TAddTextDialog : public QDialog {
  Q_OBJECT

public:
  explicit TAddTextDialog(QWidget* parent);

  // The caption as chosen; false with the text of X or Y that is no
  // integer in bad (custom position only).
  bool Caption(TTextBox& box, std::string& bad) const;
  // The text's font and colour (what "Font..." chooses).
  QFont TextFont() const;
  TColor TextColor() const { return FTextColor; }
  void SetTextFont(const QFont& font, TColor color);
  void RestoreDefaults();  // "Default"
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void TextChanged();
  void ChooseFont();
  QPlainTextEdit* FMemo = nullptr;
  TColorButton* FBoxColour = nullptr;
  TNumberEdit FTransparency;
  QWidget* FPreview = nullptr;  // Panel2
  QLabel* FLabel1 = nullptr;
  QCheckBox* FFullSize = nullptr;
  QRadioButton *FTop = nullptr, *FBottom = nullptr, *FCustom = nullptr;
  QLineEdit *FX = nullptr, *FY = nullptr;
  TColor FTextColor = 0;
};
