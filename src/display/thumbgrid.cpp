// Thumbnail grid over a list widget in icon mode with its own cell drawing.
#include "display/thumbgrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "ieimage/bitmap/iebitmap.h"

namespace {

// Keys for the per-item data that AppendImage writes and that the delegate and the Image...
// getters read back; they start above Qt::UserRole so they can't collide with Qt's own roles.
enum : int { kPathRole = Qt::UserRole + 1, kTagRole, kPictureRole, kCaptionRole };

// Unpacks red from the low byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromTColor(uint32_t c) { return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }

}  // namespace

QRect ThumbPictureRect(const QRect& cell, int pw, int ph) {
  const int tw = cell.width(), th = cell.height();
  const int areaH = th - 20;
  // The tests are strict. In an 80 x 80 cell the area is 80 x 60, so a 40 x 30 picture stays
  // unscaled at left 20, top (80 - 30 - 20) / 2 = 15.
  if (pw < tw && ph < areaH) {
    const int left = cell.left() + static_cast<int>(std::nearbyint((tw - pw) / 2.0));
    const int top = cell.top() + static_cast<int>(std::nearbyint((th - ph - 20) / 2.0));
    return QRect(left, top, pw, ph);
  }
  // Guards the divisions below and cells of 20 pixels or less in height, which have no picture
  // area.
  if (pw <= 0 || ph <= 0 || areaH <= 0) return QRect(cell.topLeft(), QSize(0, 0));
  // The tighter side decides: 800 x 300 in an 80 x 80 cell gives min(0.1, 0.2) = 0.1, so 80 x 30,
  // placed 15 pixels down. The floor of 1 below keeps very long, thin pictures from rounding to
  // nothing.
  const double scale = std::min(static_cast<double>(tw) / pw, static_cast<double>(areaH) / ph);
  const int w = std::max(1, static_cast<int>(std::nearbyint(pw * scale)));
  const int h = std::max(1, static_cast<int>(std::nearbyint(ph * scale)));
  return QRect(cell.left() + (tw - w) / 2, cell.top() + (areaH - h) / 2, w, h);
}

QImage ThumbImageFromBitmap(TIEBitmap& bitmap) {
  if (bitmap.IsEmpty()) return {};
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // ARGB32 holds colour that is not premultiplied, which is what qRgba packs below; without an
  // alpha channel each pixel gets 255.
  QImage out(w, h, QImage::Format_ARGB32);
  TIEBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  std::vector<TRGB> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    bitmap.GetRowAsRGB(y, row.data());
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = qRgba(row[x].r, row[x].g, row[x].b, a ? a[x] : 255);
  }
  return out;
}

class TThumbDelegate : public QStyledItemDelegate {
public:
  explicit TThumbDelegate(TIEImageMView* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

  // Takes the size from the grid at each call and ignores the index, so one size holds for all
  // cells.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(FGrid->FThumbWidth, FGrid->FThumbHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    painter->save();
    if (option.state & QStyle::State_Selected) {
      QPen pen(FromTColor(FGrid->FSelectionColor), 2);
      painter->setPen(pen);
      painter->setBrush(Qt::NoBrush);
      // QRect::right() is left + width - 1, hence the uneven offsets. For an 80 x 80 cell at (0,
      // 0) the corners (-1, -1) and (81, 81) are pulled in to (0, 0) and (80, 80), so the pen runs
      // along the cell's edge.
      painter->drawRect(QRect(QPoint(cell.left() - 1, cell.top() - 1), QPoint(cell.right() + 2, cell.bottom() + 2))
                            .adjusted(1, 1, -1, -1));
    }
    const QImage picture = index.data(kPictureRole).value<QImage>();
    if (!picture.isNull()) {
      const QRect target = ThumbPictureRect(cell, picture.width(), picture.height());
      // Smoothing is switched on only when the picture is really scaled; at its own size the
      // pixels are copied as they are.
      painter->setRenderHint(QPainter::SmoothPixmapTransform, target.size() != picture.size());
      painter->drawImage(target, picture);
    }
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    // Sits inside the 20 pixels that ThumbPictureRect leaves free: in an 80-pixel cell the band
    // covers rows 62 to 77, with 2 pixels spare above and below.
    const QRect band(cell.left() + 2, cell.bottom() + 1 - 18, cell.width() - 4, 16);
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, band.width());
    painter->drawText(band, Qt::AlignHCenter | Qt::AlignVCenter, text);
    painter->restore();
  }

private:
  // Not owned; the grid is also the delegate's QObject parent.
  TIEImageMView* FGrid;
};

TIEImageMView::TIEImageMView(QWidget* parent) : QListWidget(parent) {
  setObjectName("IEImageMView");
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setFrameShape(QFrame::NoFrame);
  setItemDelegate(new TThumbDelegate(this));
  SetBorders(6);
  SetBackgroundColor(16315895);
  // Maintains the order of selection, which selectedItems() doesn't promise. Items still selected
  // keep their place and new ones go to the end: with A, B recorded, dropping A and adding C gives
  // B, C.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    std::vector<QListWidgetItem*> kept;
    for (QListWidgetItem* item : FSelectionOrder)
      if (item->isSelected()) kept.push_back(item);
    for (QListWidgetItem* item : selectedItems())
      if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
    FSelectionOrder = std::move(kept);
  });
}

void TIEImageMView::SetThumbSize(int width, int height) {
  FThumbWidth = width;
  FThumbHeight = height;
  // Run again because the grid size is made from the thumb size as well as the border.
  SetBorders(FBorder);
}

void TIEImageMView::SetBorders(int border) {
  FBorder = border;
  setSpacing(border);
  // The border counts on both sides: 80 x 80 thumbs with a border of 6 give a grid of 92 x 92.
  setGridSize(QSize(FThumbWidth + 2 * border, FThumbHeight + 2 * border));
}

void TIEImageMView::SetSelectionColor(uint32_t color) {
  FSelectionColor = color;
  viewport()->update();
}

void TIEImageMView::SetBackgroundColor(uint32_t color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, FromTColor(color));
  // Highlight gets the background's colour too, so a selection shows through the frame the
  // delegate draws and not through a coloured fill.
  p.setColor(QPalette::Highlight, FromTColor(color));
  setPalette(p);
}

int TIEImageMView::AppendImage(const QImage& picture, const QString& caption, const QString& fileName, int tag) {
  // Constructing the item with the list as parent appends it at once and gives the list ownership,
  // which is why the new index is count() - 1.
  auto* item = new QListWidgetItem(this);
  item->setData(kPictureRole, picture);
  item->setData(kCaptionRole, caption);
  item->setData(kPathRole, fileName);
  item->setData(kTagRole, tag);
  item->setToolTip(caption);
  item->setSizeHint(QSize(FThumbWidth, FThumbHeight));
  // Tag 3 with caption "Cat" shows "3 - Cat", tag 0 just "Cat". The bare caption stays under its
  // own role, so ImageCaption needn't strip the prefix.
  item->setText(tag > 0 ? QString::number(tag) + " - " + caption : caption);
  return count() - 1;
}

// An index out of range finds no item and yields an empty value, as in the getters below; for
// ImageTag that is 0, which an existing item may also have.
QString TIEImageMView::ImageCaption(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->data(kCaptionRole).toString() : QString();
}
QString TIEImageMView::ImageFileName(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->data(kPathRole).toString() : QString();
}
int TIEImageMView::ImageTag(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->data(kTagRole).toInt() : 0;
}
QImage TIEImageMView::ImagePicture(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->data(kPictureRole).value<QImage>() : QImage();
}
QString TIEImageMView::ImageText(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->text() : QString();
}

// Rows are looked up at the time of the call, so the indexes hold only until items are added or
// removed.
std::vector<int> TIEImageMView::SelectedImages() const {
  std::vector<int> out;
  for (QListWidgetItem* i : FSelectionOrder)
    if (i->isSelected()) out.push_back(row(i));
  return out;
}

void TIEImageMView::RemoveSelected() {
  // selectedItems() hands over a list of its own, so taking items out doesn't disturb the loop,
  // and row(i) is asked anew because each removal shifts later rows. takeItem passes ownership to
  // the caller, hence the delete.
  for (QListWidgetItem* i : selectedItems()) delete takeItem(row(i));
  FSelectionOrder.clear();
}

// A right press on a selected item keeps the whole selection, on another item selects that one
// alone, and on empty space clears it, all before PopupRequested goes out. Such presses, and
// others on empty space, never reach QListWidget's handler.
void TIEImageMView::mousePressEvent(QMouseEvent* event) {
  QListWidgetItem* hit = itemAt(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    if (!hit) clearSelection();
    else if (!hit->isSelected()) {
      clearSelection();
      hit->setSelected(true);
      // NoUpdate moves the current item without touching the selection just made.
      setCurrentItem(hit, QItemSelectionModel::NoUpdate);
    }
    emit PopupRequested(event->globalPosition().toPoint());
    return;
  }
  if (!hit) {
    clearSelection();
    return;
  }
  QListWidget::mousePressEvent(event);
}

#include "moc_thumbgrid.cpp"
