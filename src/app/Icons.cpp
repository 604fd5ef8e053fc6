// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Icons.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace quellora {

namespace {

// Paints small pictures with QPainter and wraps them as icons, so that a tool command has a
// picture even on a desktop whose theme lacks one. The path runs from makeToolAction through
// toolIcon, which asks the theme by name and hands over the drawn pictures as the fallback, one
// for each entry of IconRatios. The draw functions share one 16 by 16 logical grid and leave their
// pen and brush set, so each picture gets a fresh painter. Filter types are drawn from a response
// formula instead, and the application icon comes from resources.
constexpr int ToolSize = 16;

// A transparent picture of the logical size with Ratio device pixels per
// pixel; a painter on it works in logical pixels.
QPixmap emptyPixmap(int width, int height, double ratio = 1.0) {
  // Rounding up keeps the last, partly covered column and row: 14 logical pixels at a ratio of
  // 1.25 need 17.5 device pixels and get 18.
  QPixmap pixmap(static_cast<int>(std::ceil(width * ratio)),
                 static_cast<int>(std::ceil(height * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  // A new QPixmap holds undefined pixels, so it is cleared before anything is painted on it.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// The drawn pictures come at these densities, so that a high-density
// screen shows them sharp.
constexpr double IconRatios[] = {1.0, 2.0};

void drawNewPage(QPainter& p) {
  // The corners lie on half coordinates so that a pen one pixel wide covers whole pixels: a
  // vertical line at x = 3.5 fills 3 to 4. On whole coordinates antialiasing would spread it over
  // two columns.
  QPolygonF page;
  page << QPointF(3.5, 1.5) << QPointF(9.5, 1.5) << QPointF(12.5, 4.5) << QPointF(12.5, 14.5)
       << QPointF(3.5, 14.5);
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(Qt::white);
  p.drawPolygon(page);
  p.drawPolyline(QPolygonF() << QPointF(9.5, 1.5) << QPointF(9.5, 4.5) << QPointF(12.5, 4.5));
}

void drawFolder(QPainter& p) {
  p.setPen(QPen(QColor(140, 100, 20), 1));
  p.setBrush(QColor(240, 200, 90));
  p.drawPolygon(QPolygonF() << QPointF(1.5, 3.5) << QPointF(6.5, 3.5) << QPointF(7.5, 5.5)
                            << QPointF(14.5, 5.5) << QPointF(14.5, 13.5) << QPointF(1.5, 13.5));
  p.setBrush(QColor(250, 220, 120));
  p.drawPolygon(QPolygonF() << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5)
                            << QPointF(1.5, 13.5));
}

void drawDisk(QPainter& p) {
  p.setPen(QPen(QColor(30, 50, 110), 1));
  p.setBrush(QColor(70, 110, 200));
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.setBrush(QColor(200, 210, 230));
  p.drawRect(QRectF(3.5, 9.5, 9, 5));
}

void drawLock(QPainter& p) {
  p.setPen(QPen(QColor(90, 90, 90), 2));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
  // the upper half of the ellipse. It ends at y = 6, where the two straight legs take over.
  p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
  p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
  p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
  p.setPen(QPen(QColor(120, 90, 10), 1));
  p.setBrush(QColor(230, 180, 40));
  p.drawRect(QRectF(2.5, 7.5, 11, 7));
  p.setPen(QPen(QColor(120, 90, 10), 1.5));
  p.drawLine(QPointF(8, 10), QPointF(8, 12.5));
}

// A curved arrow pointing left; Redo mirrors it.
void drawUndoArrow(QPainter& p) {
  QPainterPath arc;
  arc.moveTo(4, 7);
  arc.cubicTo(7, 3, 14, 4, 13, 10);
  arc.cubicTo(12.5, 12, 11, 13.5, 9, 14);
  p.setPen(QPen(QColor(30, 60, 140), 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 60, 140));
  p.drawPolygon(QPolygonF() << QPointF(1, 8) << QPointF(7, 3) << QPointF(7.5, 10));
}

void drawPlay(QPainter& p) {
  p.setPen(QPen(QColor(20, 100, 20), 1));
  p.setBrush(QColor(60, 180, 60));
  p.drawPolygon(QPolygonF() << QPointF(4, 2) << QPointF(13.5, 8) << QPointF(4, 14));
}

const char* themeName(ToolIconKind kind) {
  switch (kind) {
  case ToolIconKind::New:
    return "document-new";
  case ToolIconKind::Open:
    return "document-open";
  case ToolIconKind::SaveAs:
    return "document-save-as";
  case ToolIconKind::Lock:
    return "object-locked";
  case ToolIconKind::Undo:
    return "edit-undo";
  case ToolIconKind::Redo:
    return "edit-redo";
  case ToolIconKind::Play:
    return "media-playback-start";
  }
  return "";
}

// Relative level (0 bottom, 1 top) of a response shape at position U (0
// low, 1 high frequency).
double shapeLevel(FilterIconShape shape, double u) {
  // bump is 1 in the middle and falls off to both sides; step falls from near 1 to near 0 and is
  // 0.5 at centre. For LowPass this gives a level of about 0.70 at u = 0 and 0.08 at u = 1.
  const auto bump = [u](double width) { return std::exp(-std::pow((u - 0.5) / width, 2)); };
  const auto step = [u](double centre) { return 1 / (1 + std::exp((u - centre) * 18)); };
  switch (shape) {
  case FilterIconShape::LowPass:
    return 0.08 + 0.62 * step(0.6);
  case FilterIconShape::HighPass:
    return 0.08 + 0.62 * (1 - step(0.4));
  case FilterIconShape::BandPass:
    return 0.08 + 0.72 * bump(0.13);
  case FilterIconShape::Notch:
    return 0.7 - 0.62 * bump(0.07);
  case FilterIconShape::Peak:
    return 0.4 + 0.45 * bump(0.12);
  case FilterIconShape::LowShelf:
    return 0.35 + 0.4 * step(0.5);
  case FilterIconShape::HighShelf:
    return 0.35 + 0.4 * (1 - step(0.5));
  case FilterIconShape::Flat:
    break;
  }
  return 0.5;
}

// The sizes src/app/CMakeLists.txt renders the icon at.
constexpr int ApplicationIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

QPixmap drawnToolIcon(ToolIconKind kind, double ratio) {
  QPixmap pixmap = emptyPixmap(ToolSize, ToolSize, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
  case ToolIconKind::New:
    drawNewPage(p);
    break;
  case ToolIconKind::Open:
    drawFolder(p);
    break;
  case ToolIconKind::SaveAs:
    drawDisk(p);
    break;
  case ToolIconKind::Lock:
    drawLock(p);
    break;
  case ToolIconKind::Undo:
    drawUndoArrow(p);
    break;
  case ToolIconKind::Redo:
    // Together these map x to 16 - x, so the arrow's tip moves from 1 to 15. With the scaling
    // first, the arrow would land outside the pixmap.
    p.translate(ToolSize, 0);
    p.scale(-1, 1);
    drawUndoArrow(p);
    break;
  case ToolIconKind::Play:
    drawPlay(p);
    break;
  }
  return pixmap;
}

QIcon toolIcon(ToolIconKind kind) {
  QIcon drawn;
  for (const double ratio : IconRatios)
    drawn.addPixmap(drawnToolIcon(kind, ratio));
  return QIcon::fromTheme(themeName(kind), drawn);
}

QPixmap filterTypeIcon(FilterType type, double ratio) {
  const FilterIconShape shape = filterTypeInfo(type).iconShape;
  QPixmap pixmap = emptyPixmap(TypeIconWidth, TypeIconHeight, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double left = 0.5, right = TypeIconWidth - 1.5;
  const double top = 2.5, bottom = TypeIconHeight - 2.5;
  QPolygonF line;
  // The 25 points run from u = 0 to 1. Since y grows downwards, a level is taken off bottom: the
  // flat shape at 0.5 lies at 13.5 - 0.5 * 11 = 8.
  for (int i = 0; i <= 24; ++i) {
    const double u = i / 24.0;
    line << QPointF(left + u * (right - left), bottom - shapeLevel(shape, u) * (bottom - top));
  }
  // The fill closes the curve along the bottom edge. It is painted first, so that the stroked line
  // lies on top of it.
  QPolygonF area = line;
  area << QPointF(right, bottom) << QPointF(left, bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 160, 230, 150));
  p.drawPolygon(area);
  p.setPen(QPen(QColor(20, 40, 110), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
  return pixmap;
}

QAction* makeToolAction(const QString& text, ToolIconKind icon, QObject* parent) {
  auto* action = new QAction(toolIcon(icon), text, parent);
  // The hint without the menu's mnemonic mark and ellipsis.
  action->setToolTip(QString(text).remove('&').remove("..."));
  action->setIconVisibleInMenu(false);
  return action;
}

QIcon applicationIcon() {
  QIcon icon;
  for (const int size : ApplicationIconSizes)
    icon.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
  return icon;
}

} // namespace quellora
