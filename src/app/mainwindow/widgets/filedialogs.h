#pragma once
// The open dialog with its preview panel ("preview": format, width, height,
// file size and a reduced picture) and the save dialog with its options
// panel ("SOpt": "Options...", keep the date, multi-page output).
#include <QDialog>
#include <QFileDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class TIEImageView;

class TPreviewPanel : public QWidget {
  Q_OBJECT

public:
  explicit TPreviewPanel(QWidget* parent = nullptr);
  // Shows what LoadPreview finds; an empty or missing file changes nothing.
  void ShowFile(const QString& fileName);
  QLabel* FormatLabel() const { return FLabel5; }
  QLabel* WidthLabel() const { return FLabel6; }
  QLabel* HeightLabel() const { return FLabel7; }
  QLabel* SizeLabel() const { return FLabel8; }
  QCheckBox* ShowPreview() const { return FCheckBox1; }
  TIEImageView& View() const { return *FView; }

private:
  QLabel *FLabel5, *FLabel6, *FLabel7, *FLabel8;
  QCheckBox* FCheckBox1;
  TIEImageView* FView;
};

// The open dialog "ApOpenDialog1": the 55 filters, non-native, the preview
// panel below the file list.
class TOpenImageDialog : public QFileDialog {
  Q_OBJECT

public:
  TOpenImageDialog(QWidget* parent, const QString& title, const QString& folder, int filterIndex);
  TPreviewPanel& Preview() const { return *FPreview; }
  // The chosen filter's position, 1-based.
  int FilterIndex() const;

private:
  TPreviewPanel* FPreview;
};

// The save dialog "ApSaveDialog1": the 44 output types, non-native, the
// options panel below.
class TSaveImageDialog : public QFileDialog {
  Q_OBJECT

public:
  TSaveImageDialog(QWidget* parent, const QString& title, const QString& folder, const QString& proposedName,
                   int position);
  int Position() const;
  bool KeepDate() const;
  bool MultiPage() const;
  QPushButton* OptionsButton() const { return FButton1; }
  // "Options...": the format options on the page of the chosen type, shown
  // modally (through RunOptions when set, for tests).
  void FormatOptions();
  std::function<void(QDialog&)> RunOptions;

private:
  void TypeChanged();
  QPushButton* FButton1;
  QCheckBox* FCoords;
  QCheckBox* FMultiPage;
};
