#include "tools/grid/grid_pictures.h"

#include <QImage>
#include <QPainter>

#include "platform/vcl/graphics.h"

namespace {

const QColor kKey(255, 0, 255);  // transparent
const QColor kFrame(64, 64, 64);
const QColor kPaper(255, 255, 255);
const QColor kFixed(160, 160, 160);
const QColor kCross(192, 0, 0);
const QColor kRule(0, 0, 160);

// A column of the little table: a framed paper strip from x0 to x1.
void Column(QPainter& p, int x0, int x1, const QColor& fill) {
  p.setPen(kFrame);
  p.setBrush(fill);
  p.drawRect(x0, 1, x1 - x0, 12);
  p.drawLine(x0, 4, x1, 4);  // the title row
}

// Image 0, hide the column: a column struck through.
void HideColumn(QPainter& p) {
  Column(p, 4, 11, kPaper);
  p.setPen(QPen(kCross, 2));
  p.drawLine(2, 3, 13, 12);
  p.drawLine(13, 3, 2, 12);
}

// Image 1, show every column: three columns side by side.
void ShowColumns(QPainter& p) {
  Column(p, 0, 5, kPaper);
  Column(p, 5, 10, kPaper);
  Column(p, 10, 15, kPaper);
}

// Image 2, fix the columns: the fixed columns shaded left of a bold rule.
void FixColumns(QPainter& p) {
  Column(p, 0, 5, kFixed);
  Column(p, 9, 15, kPaper);
  p.setPen(QPen(kRule, 2));
  p.drawLine(7, 0, 7, 14);
}

QImage TitleMenuStrip() {
  QImage strip(48, 15, QImage::Format_RGB32);
  strip.fill(kKey);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing, false);
  void (*const images[])(QPainter&) = {HideColumn, ShowColumns, FixColumns};
  for (int i = 0; i < 3; ++i) {
    p.save();
    p.setClipRect(i * 16, 0, 16, 15);
    p.translate(i * 16, 0);
    images[i](p);
    p.restore();
  }
  return strip;
}

}  // namespace

void EnsureGridPictures() {
  static const bool done = [] {
    vcl::RegisterPicture("GRIDPOPUPMENU", TitleMenuStrip());
    return true;
  }();
  (void)done;
}
