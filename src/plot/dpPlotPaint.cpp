// The paint routine of TdPlot: layout, margins and frame, caption, plot area,
// focus frame, scale readouts, grid, ticks and fading labels, curves, the
// owner's drawing and the time cursor, all into the back buffer.

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plot/dpCurveDraw.h"
#include "plot/dpPaintTools.h"
#include "plot/dpPlot.h"

namespace quellora {

using namespace dpPaint;

namespace {

// Paints the plot into the back buffer, from the outside in. PaintBuffer settles the layout and
// the box to repaint, then runs the margins, the caption, the plot area and the cursor line in
// that order, each drawing over the one before. DrawPlotArea sizes both axes and refreshes their
// ticks before the readouts, grid and labels read them. The steps share PlotRect, PlotWidth and
// PlotHeight, which must be set first, and boxes are given with right and bottom one past the last
// pixel.
const QColor FocusColor(96, 160, 224);

// Restores the painting flag however the paint ends.
class TdPaintGuard {
public:
  explicit TdPaintGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  // Clears the flag rather than putting back its earlier value, so guards on one flag must not be
  // nested: the inner one would end the outer paint's mark.
  ~TdPaintGuard() { FFlag = false; }
  TdPaintGuard(const TdPaintGuard&) = delete;
  TdPaintGuard& operator=(const TdPaintGuard&) = delete;

private:
  bool& FFlag;
};

} // namespace

// Returns the box really painted, which can be larger than Dirty, so the caller has to copy the
// returned box. An empty Dirty, or one outside the control, paints the whole control.
QRect TdPlot::PaintBuffer(const QRect& Dirty) {
  TdPaintGuard Guard(FPainting);
  FPending = QRect();
  const int W = width();
  const int H = height();
  const double Ratio = devicePixelRatioF();
  const bool Resized =
      FBitmap.Width() != W || FBitmap.Height() != H || FBitmap.PixelRatio() != Ratio;
  if (Resized)
    FBitmap.SetSize(W, H, Ratio);

  // Room for the upright caption: its text height in the label font.
  const TdPlotRect Previous = PlotRect;
  const QFontMetrics Metrics(font());
  // With the default margins (44, 16, 16, 12), a 300 x 80 control and a font 13 pixels high, the
  // area runs from column 57 to 284 and from row 16 to 68: 227 x 52 pixels. A small control can
  // make these sizes zero or negative, hence the test before DrawPlotArea.
  PlotRect = {FMargins.Left(), FMargins.Top(), W - FMargins.Right(), H - FMargins.Bottom()};
  PlotRect.Left += Metrics.height();
  PlotWidth = PlotRect.Right - PlotRect.Left;
  PlotHeight = PlotRect.Bottom - PlotRect.Top;

  // A paint limited to a box leaves the rest of the image as it is, so that
  // the image stays equal to the screen; a changed layout or a cursor that
  // has to move elsewhere needs the whole control.
  const int C = FTimeAxis.ValueToX(FCursorTime);
  QRect Box = Dirty.intersected(rect());
  const bool SameLayout = Previous.Left == PlotRect.Left && Previous.Top == PlotRect.Top &&
                          Previous.Right == PlotRect.Right && Previous.Bottom == PlotRect.Bottom;
  // FCursorPixel still holds the column of the last paint here. If the cursor has moved, a limited
  // box could leave the old line standing outside it, so the comparison must come before the new
  // column is stored.
  if (Resized || Box.isEmpty() || !SameLayout || C != FCursorPixel)
    Box = rect();
  FCursorPixel = C;
  // Layout and cursor column are already up to date at this point, but the axes' sizes and ticks
  // are not, because DrawPlotArea sets them.
  if (!FBitmap.HasCanvas())
    return Box;

  QPainter P(&FBitmap.Canvas());
  P.setFont(font());
  if (Box != rect())
    P.setClipRect(Box);
  FillMargins(P, W, H);
  DrawCaption(P);
  if (PlotWidth > 0 && PlotHeight > 0) {
    P.setClipRect(Box);
    DrawPlotArea(P, Box);
  }
  if (C >= 0 && C < PlotWidth)
    DrawCursorLine(P, C);
  return Box;
}

// Fills the four strips around the area, then lays the border over them. This also wipes the focus
// rings and labels of the previous paint, so it has to run before whatever draws in the margins.
void TdPlot::FillMargins(QPainter& P, int W, int H) {
  const QColor Back = Color();
  const TdPlotRect& R = PlotRect;
  FillBox(P, 0, 0, W, R.Top, Back);
  FillBox(P, 0, R.Bottom + 1, W, H, Back);
  FillBox(P, 0, R.Top, R.Left, R.Bottom + 1, Back);
  FillBox(P, R.Right, R.Top, W, R.Bottom + 1, Back);
  DrawFrame(P, {0, 0, W, H}, FBorderStyle);
}

void TdPlot::DrawFrame(QPainter& P, const TdPlotRect& R, TdFrameStyle Style) {
  const QColor Back = Color();
  const QColor Light = ColorToQColor(clBtnHighlight);
  const QColor Shadow = ColorToQColor(clBtnShadow);
  const int L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
  // A 3-D frame of width 1 on ring 1: the corners follow the two polylines.
  const auto Frame3D = [&](const QColor& TopLeft, const QColor& BottomRight) {
    PolyLine(P, {{L, B - 1}, {L, T}, {Rt - 1, T}}, TopLeft);
    // Drawn second, so the two corners both lines share, top right and bottom left, take the
    // BottomRight colour.
    PolyLine(P, {{Rt - 1, T}, {Rt - 1, B - 1}, {L - 1, B - 1}}, BottomRight);
  };
  switch (Style) {
  case TdFrameStyle::bs_None:
    FrameBox(P, L, T, Rt, B, Back);
    FrameBox(P, L + 1, T + 1, Rt - 1, B - 1, Back);
    break;
  case TdFrameStyle::bs_Raised:
    Frame3D(Light, Shadow);
    FrameBox(P, L + 1, T + 1, Rt - 1, B - 1, Back);
    break;
  case TdFrameStyle::bs_Lowered:
    Frame3D(Shadow, Light);
    FrameBox(P, L + 1, T + 1, Rt - 1, B - 1, Back);
    break;
  case TdFrameStyle::bs_Gutter:
    // The light box sits one pixel right of and below the shadow box. The shadow box comes second
    // and wins where the two cross, which gives the look of an engraved groove.
    FrameBox(P, L + 1, T + 1, Rt, B, Light);
    FrameBox(P, L, T, Rt - 1, B - 1, Shadow);
    break;
  case TdFrameStyle::bs_BlackRect:
    FrameBox(P, L, T, Rt, B, Qt::black);
    FrameBox(P, L + 1, T + 1, Rt - 1, B - 1, Back);
    break;
  case TdFrameStyle::bs_BoldRect:
    FrameBox(P, L, T, Rt, B, Qt::black);
    FrameBox(P, L + 1, T + 1, Rt - 1, B - 1, Qt::black);
    break;
  case TdFrameStyle::bs_FocusRect: {
    // Dotted black on white: every other pixel along each polyline is black.
    int Step = 0;
    // Walks each segment in unit steps and stops short of its end point, so a corner is painted
    // and counted once, as the start of the next segment. Segments must be horizontal, vertical or
    // exactly diagonal, or the walk would miss its end. Step runs on across corners: with L = 0
    // and Rt = 10 the top segment paints columns 0 to 7 and the corner at 8 is black again.
    const auto Dotted = [&](std::initializer_list<QPoint> Points) {
      const QPoint* Previous = nullptr;
      for (const QPoint& Point : Points) {
        if (Previous) {
          const int DX = (Point.x() > Previous->x()) - (Point.x() < Previous->x());
          const int DY = (Point.y() > Previous->y()) - (Point.y() < Previous->y());
          for (QPoint Q = *Previous; Q != Point; Q += QPoint(DX, DY))
            P.fillRect(Q.x(), Q.y(), 1, 1, (Step++ % 2) ? Qt::white : Qt::black);
        }
        Previous = &Point;
      }
    };
    Dotted({{L, T}, {Rt - 2, T}, {Rt - 2, B - 1}, {L + 1, B - 1}, {L + 1, T}});
    Step = 0;
    Dotted({{L + 1, T + 1}, {Rt - 1, T + 1}, {Rt - 1, B - 2}, {L, B - 2}, {L, T}});
    break;
  }
  }
}

// Centres the caption on the plot area's height. With Top 16, height 52 and a text 40 pixels long,
// the text starts at row 16 + 26 + 20 = 62 and reads up to row 22. Saving and restoring the
// painter matters, since later steps measure labels with the painter's own font.
void TdPlot::DrawCaption(QPainter& P) {
  if (FCaption.isEmpty())
    return;
  const QFontMetrics Metrics(FCaptionFont);
  const int W = Metrics.horizontalAdvance(FCaption);
  P.save();
  P.setFont(FCaptionFont);
  // Rotated a quarter turn counter-clockwise: the text reads bottom to top
  // from (2, Y), its cell extending to the right.
  P.translate(2, PlotRect.Top + PlotHeight / 2 + W / 2);
  P.rotate(-90);
  P.setPen(FontColor());
  P.drawText(0, Metrics.ascent(), FCaption);
  P.restore();
}

void TdPlot::DrawPlotArea(QPainter& P, const QRect& Box) {
  const TdPlotRect& R = PlotRect;
  const TdAreaColors Colors = AreaColors();
  Rectangle(P, R.Left - 1, R.Top - 1, R.Right + 1, R.Bottom + 1, Colors.Frame,
            isEnabled() ? Colors.Area : ColorToQColor(clBtnFace));
  DrawFocusFrame(P);

  FTimeAxis.SetSize(PlotWidth);
  // Ticks are asked for the dirty box only, in pixels relative to the area, so the positions can
  // be negative or beyond its size when the box reaches into the margins.
  FTimeAxis.UpdateTicks(Box.left() - R.Left, Box.left() + Box.width() - R.Left);
  FValueAxis.SetSize(PlotHeight);
  FValueAxis.UpdateTicks(Box.top() + Box.height() - R.Top, Box.top() - R.Top);

  DrawScaleReadouts(P);
  // The shade is translucent and goes down before the grid, so that grid lines and curves stay
  // clear on top of it.
  DrawShadedRange(P);
  DrawGrid(P);
  DrawTimeTicks(P);
  DrawValueTicks(P);

  P.save();
  const QRect Area = QRect(R.Left, R.Top, PlotWidth, PlotHeight).intersected(Box);
  P.setClipRect(Area, Qt::IntersectClip);
  if (!Area.isEmpty())
    DrawCurves(*this, EditView(), P, Area);
  // The owner draws even when the clip is empty. The restore that follows undoes whatever it
  // changed in the painter's state.
  if (OnDraw)
    OnDraw(this, P);
  P.restore();
}

void TdPlot::DrawShadedRange(QPainter& P) {
  if (!HasShadedRange())
    return;
  const TdPlotRect& R = PlotRect;
  // Kept within the area, so that a range far outside the view cannot
  // overflow a pixel position.
  const double Lo = std::max(FShadeStart, FTimeAxis.XToValue(-1));
  const double Hi = std::min(FShadeEnd, FTimeAxis.XToValue(PlotWidth + 1));
  // Also ends the method for a range wholly left or right of the view, where the limits have
  // crossed.
  if (!(Lo < Hi))
    return;
  const int X0 = std::clamp(FTimeAxis.ValueToX(Lo), 0, PlotWidth);
  const int X1 = std::clamp(FTimeAxis.ValueToX(Hi), 0, PlotWidth);
  QColor Shade = palette().color(QPalette::Highlight);
  Shade.setAlpha(AreaColors().Dark ? 72 : 48);
  // A range narrower than a pixel still shows: X0 = X1 = 50 fills column 50.
  FillBox(P, R.Left + X0, R.Top, R.Left + std::max(X1, X0 + 1), R.Bottom, Shade);
}

// Ring 1 around the area is the frame line, so the focus colours use rings 2 and 3. The outer one
// is 60 percent window colour, for a soft edge. Without focus only ring 2 is drawn, shaded at the
// top left and lit at the bottom right.
void TdPlot::DrawFocusFrame(QPainter& P) {
  const TdPlotRect& R = PlotRect;
  if (hasFocus()) {
    FrameBox(P, R.Left - 2, R.Top - 2, R.Right + 2, R.Bottom + 2, FocusColor);
    FrameBox(P, R.Left - 3, R.Top - 3, R.Right + 3, R.Bottom + 3,
             MixColor(FocusColor, Color(), 0.6));
  } else {
    PolyLine(P, {{R.Left - 2, R.Bottom}, {R.Left - 2, R.Top - 2}, {R.Right + 1, R.Top - 2}},
             ColorToQColor(clBtnShadow));
    PolyLine(P, {{R.Right + 1, R.Top - 2}, {R.Right + 1, R.Bottom + 1}, {R.Left - 3, R.Bottom + 1}},
             AreaColors().Sheen);
  }
}

void TdPlot::DrawScaleReadouts(QPainter& P) {
  const auto Readout = [](const TdAxis& Axis, const char* Separator) {
    // The axis scale is pixels per unit while FormatRatio takes units per pixel, hence the
    // inverse: a scale of 2 gives 0.5 and reads "1:2".
    return QString("%1 %2 %3%4scale=%5")
        .arg(Axis.MinorIndex())
        .arg(Axis.Grade())
        .arg(Axis.MajorIndex())
        .arg(Separator)
        .arg(QString::fromStdString(FormatRatio(1 / Axis.Scale())));
  };
  Text(P, 140, PlotRect.Bottom, Readout(FTimeAxis, " "), FontColor());
  // A logarithmic axis has no grade: its scale is pixels per decade.
  const QString Values =
      FValueAxis.LogScale()
          ? QString("log scale=%1").arg(QString::fromStdString(FormatRatio(1 / FValueAxis.Scale())))
          : Readout(FValueAxis, "");
  Text(P, 44, PlotRect.Bottom, Values, FontColor());
}

void TdPlot::DrawGrid(QPainter& P) {
  const TdPlotRect& R = PlotRect;
  const TdAreaColors Colors = AreaColors();
  // One pass per tick kind over both axes, so a stronger line covers a weaker one where they
  // cross, whichever axis each belongs to. The kind's number is the index into Colors.Grid.
  for (int Kind = 0; Kind <= 2; ++Kind) {
    const QColor& C = Colors.Grid[Kind];
    for (int i = 0; i < FTimeAxis.TickCount(); ++i) {
      const int X = FTimeAxis.TickPixel(i);
      if (static_cast<int>(FTimeAxis.TickKind(i)) == Kind && X >= 0 && X < PlotWidth)
        FillBox(P, R.Left + X, R.Top, R.Left + X + 1, R.Bottom, C);
    }
    for (int i = 0; i < FValueAxis.TickCount(); ++i) {
      const int Y = FValueAxis.TickPixel(i);
      if (static_cast<int>(FValueAxis.TickKind(i)) == Kind && Y >= 0 && Y < PlotHeight)
        FillBox(P, R.Left, R.Top + Y, R.Right, R.Top + Y + 1, C);
    }
  }
}

void TdPlot::DrawTimeTicks(QPainter& P) {
  const TdPlotRect& R = PlotRect;
  const QFontMetrics Metrics(P.font());
  const TdAreaColors Colors = AreaColors();
  for (int i = 0; i < FTimeAxis.TickCount(); ++i) {
    const int X = FTimeAxis.TickPixel(i);
    const int Kind = static_cast<int>(FTimeAxis.TickKind(i));
    // One pixel of slack on both sides lets a tick stand on the frame's own columns. A tick is
    // Kind + 2 pixels long, 2 for a minor and 4 for a major one, and ends just before the frame
    // line.
    if (X >= -1 && X <= PlotWidth) {
      FillBox(P, R.Left + X + 1, R.Top - Kind - 3, R.Left + X + 2, R.Top - 1, Colors.TickShade);
      FillBox(P, R.Left + X, R.Top - Kind - 3, R.Left + X + 1, R.Top - 1, Colors.Tick);
    }
    // Outside the range test above, since the label of a tick that has left the area may still be
    // partly visible and fading.
    if (Kind != 0) {
      const QString Label = QString::fromStdString(formatTime(FTimeAxis.TickValue(i)));
      DrawTimeLabel(P, R.Left + X - Metrics.horizontalAdvance(Label) / 2, R.Top - 14, Label, R.Left,
                    R.Right, 15, Color());
    }
  }
}

// The counterpart of DrawTimeTicks in the left margin, with the same tick lengths and slack.
// Labels end before column R.Left - 6, clear of the longest tick.
void TdPlot::DrawValueTicks(QPainter& P) {
  const TdPlotRect& R = PlotRect;
  const TdAreaColors Colors = AreaColors();
  for (int i = 0; i < FValueAxis.TickCount(); ++i) {
    const int Y = FValueAxis.TickPixel(i);
    const int Kind = static_cast<int>(FValueAxis.TickKind(i));
    if (Y >= -1 && Y <= PlotHeight) {
      FillBox(P, R.Left - Kind - 3, R.Top + Y + 1, R.Left - 1, R.Top + Y + 2, Colors.TickShade);
      FillBox(P, R.Left - Kind - 3, R.Top + Y, R.Left - 1, R.Top + Y + 1, Colors.Tick);
    }
    if (Kind != 0) {
      const double V = FValueAxis.TickValue(i);
      const QString Label =
          QString::fromStdString(FValueAxis.LogScale() ? FormatLogLabel(V) : FormatValueLabel(V));
      DrawValueLabel(P, R.Left - 6, R.Top + Y - 5, Label, R.Top, R.Bottom, 6, Color());
    }
  }
}

// Draws a label that fits between Lo and Hi in one piece, and otherwise character by character,
// each coloured by its own left edge. With Lo = 57 and Fade = 15, a character at 47 gets 5/15 of
// the font colour, one at 57 the full colour, and one at 42 or further left is skipped.
void TdPlot::DrawTimeLabel(QPainter& P, int X, int Y, const QString& Label, int Lo, int Hi,
                           int Fade, const QColor& Back) {
  const QFontMetrics Metrics(P.font());
  const QColor F = FontColor();
  if (X >= Lo && X + Metrics.horizontalAdvance(Label) < Hi) {
    Text(P, X, Y, Label, F);
    return;
  }
  // The right-hand fade starts one character early.
  Hi -= Metrics.horizontalAdvance(QChar('d'));
  for (const QChar Ch : Label) {
    if (Lo - Fade < X && X < Hi + Fade) {
      QColor C = F;
      if (X < Lo)
        C = MixColor(Back, F, std::abs(Lo - Fade - X) / double(Fade));
      else if (X >= Hi)
        C = MixColor(Back, F, std::abs(Hi + Fade - X) / double(Fade));
      Text(P, X, Y, QString(Ch), C);
    }
    // Skipped characters advance X too, so the visible rest keeps its place.
    X += Metrics.horizontalAdvance(Ch);
  }
}

int TdPlot::ValueLabelsLeft() const {
  // The upright caption's cell covers the columns from 2 on, the frame the
  // two outermost; one column is kept free.
  const int CaptionRight = FCaption.isEmpty() ? 2 : 2 + QFontMetrics(FCaptionFont).height();
  return CaptionRight + 1;
}

// Unlike a time label, a value label fades as a whole, by its row. With a height of 13, Lo = 16,
// Hi = 68 and Fade = 6, it keeps the full colour from row 10 to 61. At row 7 or 65 it has half the
// colour, and from row 4 upwards or 68 downwards it is not drawn.
void TdPlot::DrawValueLabel(QPainter& P, int Right, int Y, const QString& Label, int Lo, int Hi,
                            int Fade, const QColor& Back) {
  const QFontMetrics Metrics(P.font());
  const QColor F = FontColor();
  QColor C = F;
  if (!(Y >= Lo && Y + Metrics.height() < Hi)) {
    const int D = Metrics.height() / 2;
    const int FadeLo = Lo - D;
    const int FadeHi = Hi - D;
    if (!(FadeLo - Fade < Y && Y < FadeHi + Fade))
      return;
    if (Y < FadeLo)
      C = MixColor(Back, F, std::abs(FadeLo - Fade - Y) / double(Fade));
    else if (Y >= FadeHi)
      C = MixColor(Back, F, std::abs(FadeHi + Fade - Y) / double(Fade));
  }
  // A label stays clear of the caption on its left, squeezed if it must, and
  // of the scale readouts below the plot area.
  P.save();
  P.setClipRect(QRect(0, 0, width(), Hi), Qt::IntersectClip);
  const int Left = ValueLabelsLeft();
  const int W = Metrics.horizontalAdvance(Label);
  // The second test covers a margin with no room at all, where squeezing would need a zero or
  // negative scale. An empty label also takes this branch, so W is not zero in the division below.
  if (Right - W >= Left || Right <= Left) {
    Text(P, Right - W, Y, Label, C);
  } else {
    // Moving the origin first makes the squeeze work from column Left. With Left = 13, Right = 51
    // and a label 50 wide, the factor is 38 / 50 = 0.76 and the text still ends at Right.
    P.translate(Left, 0);
    P.scale(double(Right - Left) / W, 1);
    Text(P, 0, Y, Label, C);
  }
  P.restore();
}

} // namespace quellora
