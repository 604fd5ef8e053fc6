// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TransportIcons.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace quellora {

namespace {

// Supplies the icons for stopping and for fitting the view, taking them from the desktop's icon
// theme where it has them and painting them otherwise. The painting works in a square of 16 units
// whatever the pixel density, and transportIcon adds a pixmap for each ratio in IconRatios.
constexpr int IconSize = 16;
constexpr double IconRatios[] = {1.0, 2.0};

// A square of the colours of the Play triangle.
void drawStop(QPainter& painter) {
  painter.setPen(QPen(QColor(20, 100, 20), 1));
  painter.setBrush(QColor(60, 180, 60));
  // The half coordinates put the one-unit outline on whole pixels, from 3 to 13, which leaves 3
  // free on each side.
  painter.drawRect(QRectF(3.5, 3.5, 9, 9));
}

// A frame with four arrow heads pointing out at its corners: the view
// widens to what there is.
void drawFit(QPainter& painter) {
  painter.setPen(QPen(QColor(90, 90, 90), 1));
  painter.setBrush(QColor(235, 240, 250));
  painter.drawRect(QRectF(4.5, 4.5, 7, 7));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(30, 60, 140));
  const QPolygonF corner = QPolygonF() << QPointF(0.5, 0.5) << QPointF(5, 0.5) << QPointF(0.5, 5);
  for (int quarter = 0; quarter < 4; ++quarter) {
    painter.save();
    // Turns about the centre (8, 8): the tip at (0.5, 0.5) moves to (15.5, 0.5) at the first
    // quarter turn. save and restore keep the turns from adding up.
    painter.translate(IconSize / 2.0, IconSize / 2.0);
    painter.rotate(90.0 * quarter);
    painter.translate(-IconSize / 2.0, -IconSize / 2.0);
    painter.drawPolygon(corner);
    painter.restore();
  }
}

const char* themeName(TransportIconKind kind) {
  switch (kind) {
  case TransportIconKind::Stop:
    return "media-playback-stop";
  case TransportIconKind::Fit:
    return "zoom-fit-best";
  }
  return "";
}

} // namespace

QPixmap drawnTransportIcon(TransportIconKind kind, double ratio) {
  QPixmap pixmap(static_cast<int>(std::ceil(IconSize * ratio)),
                 static_cast<int>(std::ceil(IconSize * ratio)));
  // Set before the painter is created, so that drawing in 16 units fills the larger pixmap; at
  // ratio 2 it has 32 pixels a side.
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
  case TransportIconKind::Stop:
    drawStop(painter);
    break;
  case TransportIconKind::Fit:
    drawFit(painter);
    break;
  }
  return pixmap;
}

QIcon transportIcon(TransportIconKind kind) {
  QIcon drawn;
  for (const double ratio : IconRatios)
    drawn.addPixmap(drawnTransportIcon(kind, ratio));
  return QIcon::fromTheme(themeName(kind), drawn);
}

} // namespace quellora
