/*
 * Draws seven small pictures in code and registers each under its resource name the first time
 * EnsureControlPictures runs. Every picture starts from Blank, which fills it with the key colour,
 * so any pixel left uninked keeps that colour and the controls treat it as transparent.
 * Registration sits inside a function-local static initializer, so later calls do nothing.
 */
#include "tools/controls/control_pictures.h"

#include <QImage>
#include <QPainter>

#include "platform/vcl/graphics.h"

namespace {

const QColor kKey(255, 0, 255);  // transparent background
const QColor kInk(0, 0, 0);

// Format_RGB32 has no alpha channel, so transparency depends only on the key colour.
QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kKey);
  return image;
}

// Fills rows top to top+half, each row one pixel shorter at both ends: with half 3 the rows are 7,
// 5, 3 and 1 pixels wide, centred on cx.
void DownTriangle(QImage& image, int cx, int top, int half) {
  for (int row = 0; row <= half; ++row)
    for (int x = cx - half + row; x <= cx + half - row; ++x) image.setPixelColor(x, top + row, kInk);
}

QImage GridDown() {
  QImage image = Blank(9, 16);
  // Centre column 4 of a 9-pixel width with half 3 spans columns 1 to 7 on the first row, and rows
  // 6 to 9 down the cell.
  DownTriangle(image, 4, 6, 3);
  return image;
}

// Three 2 x 2 dots on the same 9 x 16 cell as the down arrow, so both sit
// alike in the grid editor's 15-pixel button.
QImage GridDot() {
  QImage image = Blank(9, 16);
  for (int x : {0, 3, 6})
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) image.setPixelColor(x + dx, 9 + dy, kInk);
  return image;
}

QImage DropDownButton() {
  QImage image = Blank(17, 17);
  DownTriangle(image, 8, 7, 3);
  return image;
}

QImage DateEdit() {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  p.drawRect(1, 2, 13, 12);
  p.fillRect(2, 3, 12, 3, QColor(200, 60, 60));
  p.setPen(QColor(96, 96, 96));
  for (int y = 8; y <= 12; y += 2)
    for (int x = 3; x <= 12; x += 3) p.drawPoint(x, y);
  return image;
}

QImage TreeRoot() {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setPen(QColor(128, 96, 0));
  p.setBrush(QColor(255, 214, 90));
  p.drawRect(1, 4, 13, 9);
  p.drawRect(1, 2, 5, 2);
  return image;
}

QImage TreeNode() {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  p.drawRect(3, 1, 9, 13);
  p.setPen(QColor(128, 128, 128));
  for (int y = 4; y <= 11; y += 2) p.drawLine(5, y, 10, y);
  return image;
}

QImage EditButton() {
  QImage image = Blank(17, 17);
  QPainter p(&image);
  p.setPen(QPen(QColor(0, 0, 128), 2));
  p.drawLine(4, 12, 12, 4);
  p.setPen(kInk);
  p.drawLine(3, 13, 5, 13);
  return image;
}

}  // namespace

void EnsureControlPictures() {
  // The lambda runs once, as the static is initialized, and the bool only holds that one-time run;
  // the cast below silences the unused variable.
  static const bool done = [] {
    vcl::RegisterPicture("GRIDDOWN", GridDown());
    vcl::RegisterPicture("GRIDDOT", GridDot());
    vcl::RegisterPicture("DROPDOWNBTNMAP", DropDownButton());
    vcl::RegisterPicture("DATEEDIT", DateEdit());
    vcl::RegisterPicture("TREEROOT", TreeRoot());
    vcl::RegisterPicture("TREENODE", TreeNode());
    vcl::RegisterPicture("EDITBTNMAP", EditButton());
    return true;
  }();
  (void)done;
}
