#pragma once
// The thumbnail grid: pictures in cells of ThumbWidth x ThumbHeight with a
// caption band at the bottom, multiple selection, and per item a caption, a
// file name and a tag. Small pictures are drawn at their own size, centred
// above the caption band; larger ones are fitted into the picture area.
#include <QImage>
#include <QListWidget>
#include <QString>
#include <cstdint>

class TIEBitmap;

// The picture's rectangle in a cell: the picture area is the cell less 20
// pixels at the bottom; a picture narrower than the cell and lower than the
// area keeps its size, moved right by round((cell width - w) / 2) and down by
// round((cell height - h - 20) / 2) (halves to even); a larger one is fitted
// into the area keeping its aspect, centred.
QRect ThumbPictureRect(const QRect& cell, int pictureWidth, int pictureHeight);

// A picture of the library as a Qt image (32-bit with its alpha channel).
QImage ThumbImageFromBitmap(TIEBitmap& bitmap);

class TIEImageMView : public QListWidget {
  Q_OBJECT
public:
  explicit TIEImageMView(QWidget* parent = nullptr);

  void SetThumbSize(int width, int height);
  int ThumbWidth() const { return FThumbWidth; }
  int ThumbHeight() const { return FThumbHeight; }
  void SetBorders(int border);
  // Colours as TColor values (red in the low byte).
  void SetSelectionColor(uint32_t color);
  uint32_t SelectionColor() const { return FSelectionColor; }
  void SetSelectionWidth(int width) { FSelectionWidth = width; }
  int SelectionWidth() const { return FSelectionWidth; }
  void SetBackgroundColor(uint32_t color);

  // Appends an item; its index.
  int AppendImage(const QImage& picture, const QString& caption, const QString& fileName, int tag);
  int ImageCount() const { return count(); }
  QString ImageCaption(int index) const;
  QString ImageFileName(int index) const;
  int ImageTag(int index) const;
  QImage ImagePicture(int index) const;
  // The text drawn under the picture: the caption, preceded by the tag and
  // " - " when the tag is above 0.
  QString ImageText(int index) const;
  // Selected item indexes in the order they were selected.
  std::vector<int> SelectedImages() const;
  void RemoveSelected();
  void Deselect() { clearSelection(); }

signals:
  // A right press on the grid (after the selection rule), at a global point.
  void PopupRequested(const QPoint& globalPos);

protected:
  void mousePressEvent(QMouseEvent* event) override;

private:
  int FThumbWidth = 80, FThumbHeight = 80, FBorder = 6, FSelectionWidth = 3;
  uint32_t FSelectionColor = 12222210;
  std::vector<QListWidgetItem*> FSelectionOrder;
  friend class TThumbDelegate;
};
