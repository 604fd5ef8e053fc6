// The plot on a screen with two device pixels per logical pixel: its back
// buffer has the screen's pixels, so lines and text are drawn in device
// pixels instead of being blown up. These tests run under QT_SCALE_FACTOR=2
// (ctest's plot_hidpi); at a ratio of 1 they skip.

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include "PlotFixture.h"
#include "plot/dpPlot.h"

namespace quellora {

namespace {

const QColor LineColor(255, 0, 255);

class HighDpi : public ::testing::Test {
protected:
  void SetUp() override {
    if (qApp->devicePixelRatio() < 2)
      GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    Plot.resize(300, 120);
    // The owner's drawing: a hairline, one device pixel wide, at area column 100.
    Plot.OnDraw = [](TdPlot* Sender, QPainter& P) {
      P.setPen(QPen(LineColor, 0));
      const int X = Sender->PlotRect.Left + 100;
      P.drawLine(X, Sender->PlotRect.Top, X, Sender->PlotRect.Bottom - 1);
    };
    ShowActive(Plot);
    Plot.Paint();
  }
  TdPlot Plot;
};

} // namespace

TEST_F(HighDpi, TheBackBufferHasTheScreensPixels) {
  const double Ratio = Plot.devicePixelRatioF();
  EXPECT_EQ(Plot.Bitmap().PixelRatio(), Ratio);
  EXPECT_EQ(Plot.Bitmap().Canvas().width(), static_cast<int>(300 * Ratio));
  EXPECT_EQ(Plot.Bitmap().Canvas().height(), static_cast<int>(120 * Ratio));
  // The screen shows the buffer pixel for pixel, unscaled.
  const QImage Shot = Plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Shot.size(), Plot.Bitmap().Canvas().size());
  EXPECT_TRUE(Shot == Plot.Bitmap().Canvas().convertToFormat(QImage::Format_RGB32));
}

TEST_F(HighDpi, AOneDevicePixelLineIsOnePixelWide) {
  const QImage Shot = Plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double Ratio = Plot.devicePixelRatioF();
  for (const double Row : {0.25, 0.5, 0.75}) {
    const int Y = static_cast<int>((Plot.PlotRect.Top + Row * Plot.PlotHeight) * Ratio);
    int Width = 0;
    for (int X = 0; X < Shot.width(); ++X)
      Width += QColor(Shot.pixel(X, Y)) == LineColor;
    EXPECT_EQ(Width, 1) << "row " << Y;
  }
}

TEST_F(HighDpi, TextIsDrawnInDevicePixels) {
  // An image blown up from logical pixels repeats every pixel in a 2 x 2
  // block; the value labels in the left margin, drawn at the screen's
  // resolution, do not.
  const QImage& Canvas = Plot.Bitmap().Canvas();
  int Finer = 0;
  for (int Y = 0; Y + 1 < Canvas.height(); Y += 2)
    for (int X = 0; X + 1 < 2 * Plot.PlotRect.Left - 2; X += 2) {
      const QRgb C = Canvas.pixel(X, Y);
      Finer += Canvas.pixel(X + 1, Y) != C || Canvas.pixel(X, Y + 1) != C ||
               Canvas.pixel(X + 1, Y + 1) != C;
    }
  EXPECT_GT(Finer, 20);
}

} // namespace quellora
