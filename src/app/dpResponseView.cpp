#include "app/dpResponseView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "curve/Rounding.h"
#include "doc/Document.h"
#include "plot/Plot.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

const QColor GridColor(96, 170, 238);
const QColor BarColor(224, 224, 224);
const QColor GridInBarColor(176, 204, 221);
const QColor EdgeGrey(96, 96, 96);

// Decibels of gain per pixel column: the amplitude curve moves the bar end
// by 2.5 pixels per dB, a filter's log10 |H|^2 (a tenth of its dB) by 5.
constexpr double AmplitudePixelsPerDb = 2.5;
constexpr double ResponsePixels = 5.0;
// Grid lines at round frequencies; those whose row lies in the picture are
// drawn and labelled.
constexpr std::array<double, 10> GridFrequencies = {20.0,   50.0,   100.0,  200.0,   500.0,
                                                    1000.0, 2000.0, 5000.0, 10000.0, 20000.0};
// Decibel steps of the level axis's labels, the finest whose labels do not
// crowd each other taken.
constexpr std::array<double, 6> DecibelSteps = {10.0, 20.0, 30.0, 60.0, 120.0, 240.0};
constexpr int LabelGap = 4;  // pixels at least between two dB labels
constexpr int TickSpace = 2; // from a dB label's tick to its text
constexpr int TickLength = 4;
constexpr int LabelPixelSize = 10; // the labels' font size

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
  return Column(roundHalfEven(std::clamp(X, -1.0e6, 1.0e6)));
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
double BarEnd(const ChainResponse& Response, int Centre, double F) {
  double X = Response.amplitude * AmplitudePixelsPerDb + Centre;
  for (const SectionResponse& filter : Response.filters)
    X += ResponsePixels * filter.at(F);
  return X;
}

QFont LabelFont() {
  QFont Font;
  Font.setPixelSize(LabelPixelSize);
  return Font;
}

bool InPicture(int Y, int H) {
  return Y >= 0 && Y < H;
}

void DrawGridLines(QImage& Image, int H) {
  for (const double F : GridFrequencies)
    if (const int Y = responseRow(F, H); InPicture(Y, H))
      HorizontalLine(Image, 0, Image.width(), Y, GridColor);
}

void DrawBars(QImage& Image, const ChainResponse& Response, int Centre) {
  const int H = Image.height();
  for (int S = 1; S <= H; ++S) {
    const int Y = H - S;
    const double X = BarEnd(Response, Centre, responseFrequency(S, H));
    const int End = FloorColumn(X);
    HorizontalLine(Image, -1, End, Y, BarColor);
    const double R = Fraction(X);
    SetPixel(Image, End, Y, Grey(roundHalfEvenToInt(R * 128) + 96));
    SetPixel(Image, End + 1, Y, Grey(255 - roundHalfEvenToInt(R * 160)));
  }
}

void DrawGridLinesInBars(QImage& Image, const ChainResponse& Response, int Centre) {
  const int H = Image.height();
  for (const double F : GridFrequencies) {
    const int Y = responseRow(F, H);
    if (!InPicture(Y, H))
      continue;
    const double X = BarEnd(Response, Centre, responseFrequency(H - Y, H));
    const int End = FloorColumn(X);
    HorizontalLine(Image, 0, End, Y, GridInBarColor);
    const double R = Fraction(X);
    SetPixel(Image, End, Y, mixColor(GridInBarColor, EdgeGrey, 1 - R));
    SetPixel(Image, End + 1, Y, mixColor(GridColor, EdgeGrey, R));
  }
}

void DrawLabels(QImage& Image) {
  QPainter Painter(&Image);
  const QFont Font = LabelFont();
  Painter.setFont(Font);
  Painter.setPen(Qt::black);
  const QFontMetrics Metrics(Font);
  const int H = Image.height();
  for (const TdResponseLabel& Label : responseLabels(Image.width(), H)) {
    const int Left = Label.Tick >= 0 ? Label.Tick + TickSpace : Label.Box.left();
    Painter.drawText(QPoint(Left, Label.Box.top() + Metrics.ascent()), Label.Text);
    if (Label.Tick >= 0)
      for (int Y = H - TickLength; Y < H; ++Y)
        SetPixel(Image, Label.Tick, Y, GridColor);
  }
}

bool Overlaps(const QRect& Box, const std::vector<TdResponseLabel>& Labels) {
  return std::any_of(Labels.begin(), Labels.end(),
                     [&Box](const TdResponseLabel& L) { return L.Box.intersects(Box); });
}

// Right-aligned one pixel inside the right border, the top at the line's row;
// a label that would cover the one above it is left out.
void AddFrequencyLabels(int W, int H, const QFontMetrics& Metrics,
                        std::vector<TdResponseLabel>& Labels) {
  for (auto F = GridFrequencies.rbegin(); F != GridFrequencies.rend(); ++F) {
    const int Y = responseRow(*F, H);
    if (!InPicture(Y, H))
      continue;
    const QString Text = frequencyLabel(*F);
    const int Width = Metrics.horizontalAdvance(Text);
    const QRect Box(W - Width - 1, Y, Width, Metrics.height());
    if (!Overlaps(Box, Labels))
      Labels.push_back({Text, Box});
  }
}

// The labels of the levels at multiples of Step that fit whole into a
// picture W x H, along its bottom edge: a tick at the level's column, the
// text beside it to the right (clear of a bar ending exactly there).
std::vector<TdResponseLabel> DecibelLabelsEvery(double Step, int W, int H,
                                                const QFontMetrics& Metrics) {
  constexpr double PixelsPerDb = ResponsePixels / 10.0;
  const int Centre = W / 2;
  const double reach = Centre / PixelsPerDb;
  const int Top = H - Metrics.height();
  std::vector<TdResponseLabel> Labels;
  for (double Db = -std::floor(reach / Step) * Step; Db <= reach; Db += Step) {
    const QString Text = decibelLabel(Db);
    const int Width = Metrics.horizontalAdvance(Text);
    const int Column = Centre + roundHalfEvenToInt(Db * PixelsPerDb);
    const QRect Box(Column, Top, TickSpace + Width, Metrics.height());
    if (Box.left() >= 0 && Box.right() < W && Top >= 0)
      Labels.push_back({Text, Box, Column});
  }
  return Labels;
}

// The finest step whose labels keep LabelGap between them, clear of the
// frequency labels.
void AddDecibelLabels(int W, int H, const QFontMetrics& Metrics,
                      std::vector<TdResponseLabel>& Labels) {
  std::vector<TdResponseLabel> Levels;
  for (const double Step : DecibelSteps) {
    Levels = DecibelLabelsEvery(Step, W, H, Metrics);
    int Widest = 0;
    for (const TdResponseLabel& Level : Levels)
      Widest = std::max(Widest, Level.Box.width());
    if (Step * ResponsePixels / 10.0 >= Widest + LabelGap)
      break;
  }
  for (const TdResponseLabel& Level : Levels)
    if (!Overlaps(Level.Box, Labels))
      Labels.push_back(Level);
}

void DrawSelectedFilter(QImage& Image, const SectionResponse& filter, std::int32_t FilterColor,
                        int Centre) {
  const int H = Image.height();
  const QColor Color = colorToQColor(FilterColor);
  double Previous = 0;
  for (int S = 1; S <= H; ++S) {
    const int Y = H - S;
    const double X = ResponsePixels * filter.at(responseFrequency(S, H)) + Centre;
    if (S == 1)
      Previous = X;
    Line(Image, RoundColumn(Previous), Y + 1, RoundColumn(X), Y, Color);
    SetPixel(Image, RoundColumn(X), Y, Color);
    Previous = X;
  }
}

} // namespace

int responseRow(double F, int H) {
  return H - roundHalfEvenToInt(H * std::log(F / 20.0) / std::log(1000.0));
}

double responseFrequency(int S, int H) {
  return 20.0 * std::pow(1000.0, static_cast<double>(S) / H);
}

QString frequencyLabel(double F) {
  const bool Kilo = F >= 1000.0;
  QString Text = QString::number(Kilo ? F / 1000.0 : F, 'f', 2);
  while (Text.endsWith('0'))
    Text.chop(1);
  if (Text.endsWith('.'))
    Text.chop(1);
  return Kilo ? Text + "k" : Text;
}

QString decibelLabel(double Db) {
  if (Db == 0.0)
    return "0 dB";
  return (Db > 0 ? "+" : "") + QString::number(Db, 'g', 6);
}

std::vector<TdResponseLabel> responseLabels(int W, int H) {
  const QFontMetrics Metrics(LabelFont());
  std::vector<TdResponseLabel> Labels;
  AddFrequencyLabels(W, H, Metrics, Labels);
  AddDecibelLabels(W, H, Metrics, Labels);
  return Labels;
}

void drawResponse(MemBmp& Surface, const Document& document, int SelectedFilter, double time) {
  if (!Surface.hasCanvas())
    return;
  QImage& Image = Surface.canvas();
  Image.fill(Qt::white);
  const ChainResponse Response = chainResponseAt(document.filters(), document.ampFilter(), time);
  const int Centre = Image.width() / 2;

  DrawGridLines(Image, Image.height());
  if (!Response.filters.empty()) {
    DrawBars(Image, Response, Centre);
    DrawGridLinesInBars(Image, Response, Centre);
    DrawLabels(Image);
  }
  if (SelectedFilter >= 0 && SelectedFilter < document.filterCount())
    DrawSelectedFilter(Image, Response.filters[SelectedFilter],
                       document.filter(SelectedFilter).color(), Centre);
}

ResponseView::ResponseView(QWidget* parent) : QWidget(parent), m_surface(0, 0) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResponseView::draw(const Document& document, int selectedFilter, double time) {
  if (m_surface.width() != width() || m_surface.height() != height())
    m_surface.setSize(width(), height());
  drawResponse(m_surface, document, selectedFilter, time);
  update();
}

void ResponseView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (m_surface.hasCanvas())
    painter.drawImage(0, 0, m_surface.canvas());
  // Whatever the picture does not cover until it is drawn again stays white.
  const QRegion rest =
      QRegion(event->rect()) - QRegion(0, 0, m_surface.width(), m_surface.height());
  for (const QRect& r : rest)
    painter.fillRect(r, Qt::white);
}

void ResponseView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

} // namespace quellora
