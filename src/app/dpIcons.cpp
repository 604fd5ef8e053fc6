/*
 * Paints the tool bar and filter list pictures with QPainter and wraps them as icons and actions.
 * drawnToolIcon picks a drawing routine by kind and runs it on a transparent pixmap; toolIcon
 * gathers these pictures at each density as the fallback for the theme's icon, and makeToolAction
 * puts the result on an action. filterTypeIcon plots a stylised curve from TypeShape, not a
 * computed filter response.
 */
#include "app/dpIcons.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace quellora {

namespace {

// The drawing routines use fixed coordinates laid out for this square, so changing the number
// alone crops the pictures or leaves a margin; it does not scale them.
constexpr int ToolSize = 16;

// A transparent picture of the logical size with Ratio device pixels per
// pixel; a painter on it works in logical pixels.
QPixmap EmptyPixmap(int Width, int Height, double Ratio = 1.0) {
  // Rounding up keeps the last partial pixel: a width of 14 at ratio 1.25 is 17.5, so 18 device
  // pixels.
  QPixmap Pixmap(static_cast<int>(std::ceil(Width * Ratio)),
                 static_cast<int>(std::ceil(Height * Ratio)));
  Pixmap.setDevicePixelRatio(Ratio);
  // A new QPixmap holds undefined pixels, so without the fill stray colours could show around a
  // drawing.
  Pixmap.fill(Qt::transparent);
  return Pixmap;
}

// The drawn pictures come at these densities, so that a high-density
// screen shows them sharp.
constexpr double IconRatios[] = {1.0, 2.0};

void DrawNewPage(QPainter& P) {
  QPolygonF Page;
  // Coordinates ending in .5 centre a one-pixel pen on a pixel, so at ratio 1 the straight edges
  // stay sharp under antialiasing.
  Page << QPointF(3.5, 1.5) << QPointF(9.5, 1.5) << QPointF(12.5, 4.5) << QPointF(12.5, 14.5)
       << QPointF(3.5, 14.5);
  P.setPen(QPen(QColor(70, 70, 70), 1));
  P.setBrush(Qt::white);
  P.drawPolygon(Page);
  P.drawPolyline(QPolygonF() << QPointF(9.5, 1.5) << QPointF(9.5, 4.5) << QPointF(12.5, 4.5));
}

void DrawFolder(QPainter& P) {
  P.setPen(QPen(QColor(140, 100, 20), 1));
  P.setBrush(QColor(240, 200, 90));
  P.drawPolygon(QPolygonF() << QPointF(1.5, 3.5) << QPointF(6.5, 3.5) << QPointF(7.5, 5.5)
                            << QPointF(14.5, 5.5) << QPointF(14.5, 13.5) << QPointF(1.5, 13.5));
  P.setBrush(QColor(250, 220, 120));
  // The lighter front overlaps the back, so it has to be painted second.
  P.drawPolygon(QPolygonF() << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5)
                            << QPointF(1.5, 13.5));
}

void DrawDisk(QPainter& P) {
  P.setPen(QPen(QColor(30, 50, 110), 1));
  P.setBrush(QColor(70, 110, 200));
  P.drawRect(QRectF(1.5, 1.5, 13, 13));
  P.setBrush(Qt::white);
  P.drawRect(QRectF(4.5, 1.5, 7, 5));
  P.setBrush(QColor(200, 210, 230));
  P.drawRect(QRectF(3.5, 9.5, 9, 5));
}

void DrawLock(QPainter& P) {
  P.setPen(QPen(QColor(90, 90, 90), 2));
  P.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle. It ends
  // at half the rectangle's height, y = 6, where the two straight lines take over.
  P.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
  P.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
  P.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
  P.setPen(QPen(QColor(120, 90, 10), 1));
  P.setBrush(QColor(230, 180, 40));
  // Painted after the lines so that its top edge at 7.5 covers their lower ends at 8.
  P.drawRect(QRectF(2.5, 7.5, 11, 7));
  P.setPen(QPen(QColor(120, 90, 10), 1.5));
  P.drawLine(QPointF(8, 10), QPointF(8, 12.5));
}

// A curved arrow pointing left; Redo mirrors it.
void DrawUndoArrow(QPainter& P) {
  QPainterPath Arc;
  Arc.moveTo(4, 7);
  Arc.cubicTo(7, 3, 14, 4, 13, 10);
  Arc.cubicTo(12.5, 12, 11, 13.5, 9, 14);
  P.setPen(QPen(QColor(30, 60, 140), 2, Qt::SolidLine, Qt::RoundCap));
  P.setBrush(Qt::NoBrush);
  P.drawPath(Arc);
  // The arrow head is filled without an outline; the two-pixel pen of the curve would fatten it.
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(30, 60, 140));
  P.drawPolygon(QPolygonF() << QPointF(1, 8) << QPointF(7, 3) << QPointF(7.5, 10));
}

void DrawPlay(QPainter& P) {
  P.setPen(QPen(QColor(20, 100, 20), 1));
  P.setBrush(QColor(60, 180, 60));
  P.drawPolygon(QPolygonF() << QPointF(4, 2) << QPointF(13.5, 8) << QPointF(4, 14));
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind that
// lacks a name.
const char* ThemeName(ToolIconKind Kind) {
  switch (Kind) {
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

// Relative level (0 bottom, 1 top) of the response shape of a filter type
// at position U (0 low, 1 high frequency).
double TypeShape(int Type, double U) {
  // Bump is 1 in the middle and drops to about 0.37 at Width to either side.
  const auto Bump = [U](double Width) { return std::exp(-std::pow((U - 0.5) / Width, 2)); };
  // Step falls from near 1 to near 0 and is 0.5 at Centre; 1 - Step is the rising form.
  const auto Step = [U](double Centre) { return 1 / (1 + std::exp((U - Centre) * 18)); };
  switch (Type) {
  case 1:
    // Falls from about 0.70 at the low end through 0.39 at U = 0.6 to about 0.08.
    return 0.08 + 0.62 * Step(0.6);
  case 2:
    return 0.08 + 0.62 * (1 - Step(0.4));
  case 3:
    return 0.08 + 0.72 * Bump(0.13);
  case 4:
    return 0.7 - 0.62 * Bump(0.07);
  case 5:
    return 0.4 + 0.45 * Bump(0.12);
  case 6:
    return 0.35 + 0.4 * Step(0.5);
  case 7:
    return 0.35 + 0.4 * (1 - Step(0.5));
  default:
    return 0.5;
  }
}

// The sizes src/app/CMakeLists.txt renders the icon at.
constexpr int ApplicationIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

QPixmap drawnToolIcon(ToolIconKind Kind, double Ratio) {
  QPixmap Pixmap = EmptyPixmap(ToolSize, ToolSize, Ratio);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  switch (Kind) {
  case ToolIconKind::New:
    DrawNewPage(P);
    break;
  case ToolIconKind::Open:
    DrawFolder(P);
    break;
  case ToolIconKind::SaveAs:
    DrawDisk(P);
    break;
  case ToolIconKind::Lock:
    DrawLock(P);
    break;
  case ToolIconKind::Undo:
    DrawUndoArrow(P);
    break;
  case ToolIconKind::Redo:
    // Together the two transforms map x to 16 - x, so the arrow's tip moves from 1 to 15.
    // Mirroring without the shift would draw left of the picture.
    P.translate(ToolSize, 0);
    P.scale(-1, 1);
    DrawUndoArrow(P);
    break;
  case ToolIconKind::Play:
    DrawPlay(P);
    break;
  }
  return Pixmap;
}

QIcon toolIcon(ToolIconKind Kind) {
  QIcon Drawn;
  for (const double Ratio : IconRatios)
    Drawn.addPixmap(drawnToolIcon(Kind, Ratio));
  return QIcon::fromTheme(ThemeName(Kind), Drawn);
}

QPixmap filterTypeIcon(int Type, double Ratio) {
  QPixmap Pixmap = EmptyPixmap(TypeIconWidth, TypeIconHeight, Ratio);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  const double Left = 0.5, Right = TypeIconWidth - 1.5;
  const double Top = 2.5, Bottom = TypeIconHeight - 2.5;
  QPolygonF Line;
  // 24 steps give 25 points, so both ends of the curve are included.
  for (int I = 0; I <= 24; ++I) {
    const double U = I / 24.0;
    // Painter y grows downwards, so the level is subtracted from Bottom: level 0.5 gives 13.5 -
    // 0.5 * 11 = 8.
    Line << QPointF(Left + U * (Right - Left), Bottom - TypeShape(Type, U) * (Bottom - Top));
  }
  // The fill needs the two bottom corners, while the outline must not run along them, hence a
  // separate copy.
  QPolygonF Area = Line;
  Area << QPointF(Right, Bottom) << QPointF(Left, Bottom);
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(120, 160, 230, 150));
  P.drawPolygon(Area);
  P.setPen(QPen(QColor(20, 40, 110), 1.2));
  P.setBrush(Qt::NoBrush);
  P.drawPolyline(Line);
  return Pixmap;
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
