#include "app/dpResponseView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "curve/dpRounding.h"
#include "doc/dpDocument.h"
#include "plot/dpPlot.h"
#include "synth/dpChainResponse.h"

namespace quellora {

namespace {

const QColor OctaveColor(96, 170, 238);
const QColor BarColor(224, 224, 224);
const QColor OctaveInBarColor(176, 204, 221);
const QColor EdgeGrey(96, 96, 96);

// Decibels of gain per pixel column: the amplitude curve moves the bar end
// by 2.5 pixels per dB, a filter's log10 |H|^2 (a tenth of its dB) by 5.
constexpr double AmplitudePixelsPerDb = 2.5;
constexpr double ResponsePixels = 5.0;
constexpr int OctaveCount = 11; // 20 kHz down to 19.53 Hz

// Columns far outside any picture still convert to int safely; a response
// that is not a number (an infinite numerator over an infinite denominator)
// lands on the picture's edge.
int Column(double X) {
  if (std::isnan(X))
    return 0;
  return static_cast<int>(std::clamp(X, -1.0e6, 1.0e6));
}
int FloorColumn(double X) {
  return Column(std::floor(std::clamp(X, -1.0e6, 1.0e6)));
}
int RoundColumn(double X) {
  return Column(RoundHalfEven(std::clamp(X, -1.0e6, 1.0e6)));
}

// Fractional part of X in [0, 1).
double Fraction(double X) {
  double R = X - std::trunc(X);
  if (R < 0)
    R += 1;
  return R;
}

QColor Grey(int X) {
  X = std::clamp(X, 0, 255);
  return QColor(X, X, X);
}

void SetPixel(QImage& Image, int X, int Y, const QColor& Color) {
  if (X >= 0 && Y >= 0 && X < Image.width() && Y < Image.height())
    reinterpret_cast<QRgb*>(Image.scanLine(Y))[X] = Color.rgb();
}

// The row from column X0 towards X1 (X1 itself excluded), clipped.
void HorizontalLine(QImage& Image, int X0, int X1, int Y, const QColor& Color) {
  if (Y < 0 || Y >= Image.height() || X0 == X1)
    return;
  int From = X0 < X1 ? X0 : X1 + 1;
  int To = X0 < X1 ? X1 - 1 : X0;
  From = std::max(From, 0);
  To = std::min(To, Image.width() - 1);
  QRgb* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
  for (int X = From; X <= To; ++X)
    Row[X] = Color.rgb();
}

// A straight line from (X0, Y0) to (X1, Y1), the end point excluded.
void Line(QImage& Image, int X0, int Y0, int X1, int Y1, const QColor& Color) {
  const int Dx = std::abs(X1 - X0), Dy = std::abs(Y1 - Y0);
  const int Sx = X0 < X1 ? 1 : -1, Sy = Y0 < Y1 ? 1 : -1;
  int Err = Dx - Dy;
  int X = X0, Y = Y0;
  while (X != X1 || Y != Y1) {
    SetPixel(Image, X, Y, Color);
    const int E2 = 2 * Err;
    if (E2 > -Dy) {
      Err -= Dy;
      X += Sx;
    }
    if (E2 < Dx) {
      Err += Dx;
      Y += Sy;
    }
  }
}

// x of the bar end at frequency F: amplitude and every filter of the list,
// added one filter at a time.
double BarEnd(const TdChainResponse& Response, int Centre, double F) {
  double X = Response.Amplitude * AmplitudePixelsPerDb + Centre;
  for (const TdSectionResponse& Filter : Response.Filters)
    X += ResponsePixels * Filter.At(F);
  return X;
}

double OctaveFrequency(int K) {
  return 20000.0 / std::ldexp(1.0, K);
}

void DrawOctaveLines(QImage& Image, int H) {
  for (int K = 0; K < OctaveCount; ++K)
    HorizontalLine(Image, 0, Image.width(), responseRow(OctaveFrequency(K), H), OctaveColor);
}

void DrawBars(QImage& Image, const TdChainResponse& Response, int Centre) {
  const int H = Image.height();
  for (int S = 1; S <= H; ++S) {
    const int Y = H - S;
    const double X = BarEnd(Response, Centre, responseFrequency(S, H));
    const int End = FloorColumn(X);
    HorizontalLine(Image, -1, End, Y, BarColor);
    const double R = Fraction(X);
    SetPixel(Image, End, Y, Grey(RoundHalfEvenToInt(R * 128) + 96));
    SetPixel(Image, End + 1, Y, Grey(255 - RoundHalfEvenToInt(R * 160)));
  }
}

void DrawOctaveLinesInBars(QImage& Image, const TdChainResponse& Response, int Centre) {
  const int W = Image.width(), H = Image.height();
  QPainter Painter(&Image);
  QFont Font = Painter.font();
  Font.setPixelSize(10);
  Painter.setFont(Font);
  Painter.setPen(Qt::black);
  const QFontMetrics Metrics(Font);
  for (int K = 0; K < OctaveCount; ++K) {
    const double F = OctaveFrequency(K);
    const int Y = responseRow(F, H);
    const double X = BarEnd(Response, Centre, responseFrequency(H - Y, H));
    const int End = FloorColumn(X);
    HorizontalLine(Image, 0, End, Y, OctaveInBarColor);
    const double R = Fraction(X);
    SetPixel(Image, End, Y, MixColor(OctaveInBarColor, EdgeGrey, 1 - R));
    SetPixel(Image, End + 1, Y, MixColor(OctaveColor, EdgeGrey, R));
    const QString Label = octaveLabel(F);
    Painter.drawText(QPoint(W - Metrics.horizontalAdvance(Label) - 1, Y + Metrics.ascent()), Label);
  }
}

void DrawSelectedFilter(QImage& Image, const TdSectionResponse& Filter, std::int32_t FilterColor,
                        int Centre) {
  const int H = Image.height();
  const QColor Color = ColorToQColor(FilterColor);
  double Previous = 0;
  for (int S = 1; S <= H; ++S) {
    const int Y = H - S;
    const double X = ResponsePixels * Filter.At(responseFrequency(S, H)) + Centre;
    if (S == 1)
      Previous = X;
    Line(Image, RoundColumn(Previous), Y + 1, RoundColumn(X), Y, Color);
    SetPixel(Image, RoundColumn(X), Y, Color);
    Previous = X;
  }
}

} // namespace

int responseRow(double F, int H) {
  return H - RoundHalfEvenToInt(H * std::log(F / 20.0) / std::log(1000.0));
}

double responseFrequency(int S, int H) {
  return 20.0 * std::pow(1000.0, static_cast<double>(S) / H);
}

QString octaveLabel(double F) {
  // Two decimals, the last one rounded half away from zero.
  const double Hundredths = std::round(F * 100.0);
  QString Text = QString::number(Hundredths / 100.0, 'f', 2);
  while (Text.endsWith('0'))
    Text.chop(1);
  if (Text.endsWith('.'))
    Text.chop(1);
  return Text;
}

void drawResponse(TdMemBmp& Surface, const TdDocument& Document, int SelectedFilter, double Time) {
  if (!Surface.HasCanvas())
    return;
  QImage& Image = Surface.Canvas();
  Image.fill(Qt::white);
  const TdChainResponse Response = ChainResponseAt(Document.Filters(), Document.AmpFilter(), Time);
  const int Centre = Image.width() / 2;

  DrawOctaveLines(Image, Image.height());
  if (!Response.Filters.empty()) {
    DrawBars(Image, Response, Centre);
    DrawOctaveLinesInBars(Image, Response, Centre);
  }
  if (SelectedFilter >= 0 && SelectedFilter < Document.FilterCount())
    DrawSelectedFilter(Image, Response.Filters[SelectedFilter],
                       Document.Filter(SelectedFilter).Color(), Centre);
}

ResponseView::ResponseView(QWidget* parent) : QWidget(parent), m_surface(0, 0) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResponseView::draw(const TdDocument& document, int selectedFilter, double time) {
  if (m_surface.Width() != width() || m_surface.Height() != height())
    m_surface.SetSize(width(), height());
  drawResponse(m_surface, document, selectedFilter, time);
  update();
}

void ResponseView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (m_surface.HasCanvas())
    painter.drawImage(0, 0, m_surface.Canvas());
  // Whatever the picture does not cover until it is drawn again stays white.
  const QRegion rest =
      QRegion(event->rect()) - QRegion(0, 0, m_surface.Width(), m_surface.Height());
  for (const QRect& r : rest)
    painter.fillRect(r, Qt::white);
}

void ResponseView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

} // namespace quellora
