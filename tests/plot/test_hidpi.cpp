// The plot on a screen with two device pixels per logical pixel: its back
// buffer has the screen's pixels, so lines and text are drawn in device
// pixels instead of being blown up. These tests run under QT_SCALE_FACTOR=2
// (ctest's plot_hidpi); at a ratio of 1 they skip.

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include "PlotFixture.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

const QColor LineColor(255, 0, 255);

class HighDpi : public ::testing::Test {
protected:
  void SetUp() override {
    if (qApp->devicePixelRatio() < 2)
      GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    m_plot.resize(300, 120);
    // The owner's drawing: a hairline, one device pixel wide, at area column 100.
    m_plot.onDraw = [](Plot* Sender, QPainter& P) {
      P.setPen(QPen(LineColor, 0));
      const int X = Sender->plotRect.left + 100;
      P.drawLine(X, Sender->plotRect.top, X, Sender->plotRect.bottom - 1);
    };
    ShowActive(m_plot);
    m_plot.paint();
  }
  Plot m_plot;
};

} // namespace

TEST_F(HighDpi, TheBackBufferHasTheScreensPixels) {
  const double Ratio = m_plot.devicePixelRatioF();
  EXPECT_EQ(m_plot.bitmap().pixelRatio(), Ratio);
  EXPECT_EQ(m_plot.bitmap().canvas().width(), static_cast<int>(300 * Ratio));
  EXPECT_EQ(m_plot.bitmap().canvas().height(), static_cast<int>(120 * Ratio));
  // The screen shows the buffer pixel for pixel, unscaled.
  const QImage Shot = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Shot.size(), m_plot.bitmap().canvas().size());
  EXPECT_TRUE(Shot == m_plot.bitmap().canvas().convertToFormat(QImage::Format_RGB32));
}

TEST_F(HighDpi, AOneDevicePixelLineIsOnePixelWide) {
  const QImage Shot = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double Ratio = m_plot.devicePixelRatioF();
  for (const double Row : {0.25, 0.5, 0.75}) {
    const int Y = static_cast<int>((m_plot.plotRect.top + Row * m_plot.plotHeight) * Ratio);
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
  const QImage& Canvas = m_plot.bitmap().canvas();
  int Finer = 0;
  for (int Y = 0; Y + 1 < Canvas.height(); Y += 2)
    for (int X = 0; X + 1 < 2 * m_plot.plotRect.left - 2; X += 2) {
      const QRgb C = Canvas.pixel(X, Y);
      Finer += Canvas.pixel(X + 1, Y) != C || Canvas.pixel(X, Y + 1) != C ||
               Canvas.pixel(X + 1, Y + 1) != C;
    }
  EXPECT_GT(Finer, 20);
}

} // namespace quellora
