// Skin pieces and the drop shadow of the icon tool's windows.
#include "icontool/skin.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

std::vector<TSkinPiece> SkinPieces(TSkinLayout layout, int W, int H, int F, int G) {
  if (layout == TSkinLayout::Main)
    return {
        {0, 0, 220, 130, 0, 0, 220, 130, false},                    // top left
        {W - 20, 0, W, 130, F - 20, 0, F, 130, false},              // top right
        {221, 0, 281, 130, 220, 0, F - 20, 130, true},              // top middle
        {0, H - 30, 20, H, 0, G - 30, 20, G, false},                // bottom left
        {W - 20, H - 30, W, H, F - 20, G - 30, F, G, false},        // bottom right
        {0, 130, 20, 170, 0, 130, 20, G - 30, true},                // left edge
        {W - 20, 130, W, 170, F - 20, 130, F, G - 30, true},        // right edge
        {20, H - 30, W - 20, H, 20, G - 30, F - 20, G, true},       // bottom edge
        {20, 130, W - 20, H - 30, 20, 130, F - 20, G - 30, true}};  // centre
  return {
      {0, 0, 40, 40, 0, 0, 40, 40, false},
      {W - 40, 0, W, 40, F - 40, 0, F, 40, false},
      {41, 0, 61, 40, 40, 0, F - 40, 40, true},
      {0, H - 20, 20, H, 0, G - 20, 20, G, false},
      {W - 20, H - 20, W, H, F - 20, G - 20, F, G, false},
      {0, 40, 20, 80, 0, 40, 20, G - 20, true},
      {W - 20, 40, W, 80, F - 20, 40, F, G - 20, true},
      {20, H - 20, W - 20, H, 20, G - 20, F - 20, G, true},
      {20, 40, W - 20, H - 20, 20, 40, F - 20, G - 20, true}};
}

QImage PaintSkin(TSkinLayout layout, const QImage& skin, int width, int height) {
  QImage out(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  out.fill(Qt::white);
  if (skin.isNull()) return out;
  QPainter painter(&out);
  for (const TSkinPiece& p : SkinPieces(layout, skin.width(), skin.height(), width, height)) {
    const QRect src(p.SrcLeft, p.SrcTop, p.SrcRight - p.SrcLeft, p.SrcBottom - p.SrcTop);
    const QRect dst(p.DstLeft, p.DstTop, p.DstRight - p.DstLeft, p.DstBottom - p.DstTop);
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) continue;
    const QImage piece = skin.copy(src);
    if (p.Stretched) painter.drawImage(dst, piece);
    else painter.drawImage(dst.topLeft(), piece);
  }
  return out;
}

QRegion SkinWindowRegion(int width, int height) {
  // A 1-bit picture of the rounded rectangle, turned into a region.
  QImage mask(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, width - 1, height - 1), 4.5, 4.5);
    painter.drawPath(path);
  }
  QRegion region;
  for (int y = 0; y < mask.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    int start = -1;
    for (int x = 0; x <= mask.width(); ++x) {
      const bool in = x < mask.width() && qAlpha(row[x]) > 0;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        region += QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  return region;
}

const uint8_t* ShadowMultiplyTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) t[i * 256 + j] = static_cast<uint8_t>(i * j / 255);
    return t;
  }();
  return table.data();
}

void BlurShadowPass(QImage& picture, int d) {
  const int w = picture.width(), h = picture.height();
  for (int y = 0; y < h; ++y) {
    const int up = std::max(y - d, 0), down = std::min(y + d, h - 1);
    QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    const QRgb* a = reinterpret_cast<const QRgb*>(picture.constScanLine(up));
    const QRgb* b = reinterpret_cast<const QRgb*>(picture.constScanLine(down));
    for (int x = 0; x < w; ++x) {
      const int left = std::max(x - d, 0), right = std::min(x + d, w - 1);
      const QRgb p1 = a[left], p2 = a[right], p3 = b[left], p4 = b[right];
      const int r = (qRed(p1) + qRed(p2) + qRed(p3) + qRed(p4)) / 4;
      const int g = (qGreen(p1) + qGreen(p2) + qGreen(p3) + qGreen(p4)) / 4;
      const int bl = (qBlue(p1) + qBlue(p2) + qBlue(p3) + qBlue(p4)) / 4;
      row[x] = qRgba(r, g, bl, qAlpha(row[x]));
    }
  }
}

void ColourShadowPicture(QImage& picture, uint32_t colour, bool takeAlpha) {
  const uint8_t* table = ShadowMultiplyTable();
  const int cr = colour & 0xFF, cg = colour >> 8 & 0xFF, cb = colour >> 16 & 0xFF;
  for (int y = 0; y < picture.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const int alpha = takeAlpha ? qBlue(row[x]) : qAlpha(row[x]);
      row[x] = qRgba(table[cr * 256 + alpha], table[cg * 256 + alpha], table[cb * 256 + alpha], alpha);
    }
  }
}

QImage BuildShadowPicture(int width, int height, const QRegion& region, uint32_t colour) {
  QImage picture(width + 32, height + 32, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 255));
  const QRegion area = (region.isEmpty() ? QRegion(0, 0, width, height) : region).translated(16, 16);
  const auto fillArea = [&](QRgb c) {
    for (const QRect& r : area)
      for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x) row[x] = c;
      }
  };
  fillArea(qRgba(255, 255, 255, 255));
  for (const int d : {1, 2, 3}) BlurShadowPass(picture, d);
  fillArea(qRgba(0, 0, 0, 255));
  ColourShadowPicture(picture, colour, true);
  picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  return picture;
}
