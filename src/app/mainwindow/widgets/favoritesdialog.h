#pragma once
// "Organize Favorites" (Form17): the favourite files in a list to move up,
// move down, delete or clear, with a preview of the selected file. OK gives
// the list back in its new order; a double click opens the file in the main
// window and closes the dialog as Cancel.
#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class TIEImageView;

class TFavoritesDialog : public QDialog {
  Q_OBJECT

public:
  TFavoritesDialog(QWidget* parent, const std::vector<std::string>& favorites);
  // The files, first on top.
  std::vector<std::string> Items() const;
  QListWidget& List() const { return *FList; }

  void MoveUp();
  void MoveDown();
  void DeleteSelected();
  void ClearAll();

signals:
  // A double click on an existing file.
  void OpenRequested(const QString& fileName);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowPreview();
  QListWidget* FList;
  QCheckBox* FShowPreview;
  TIEImageView* FView;
};
