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
    QObject::connect(&m_plot, &Plot::curvesDrawn, [this](QPainter* p) {
      p->setPen(QPen(LineColor, 0));
      const int x = m_plot.plotRect.left + 100;
      p->drawLine(x, m_plot.plotRect.top, x, m_plot.plotRect.bottom - 1);
    });
    showActive(m_plot);
    m_plot.paint();
  }
  Plot m_plot;
};

} // namespace

TEST_F(HighDpi, TheBackBufferHasTheScreensPixels) {
  const double ratio = m_plot.devicePixelRatioF();
  EXPECT_EQ(m_plot.bitmap().pixelRatio(), ratio);
  EXPECT_EQ(m_plot.bitmap().canvas().width(), static_cast<int>(300 * ratio));
  EXPECT_EQ(m_plot.bitmap().canvas().height(), static_cast<int>(120 * ratio));
  // The screen shows the buffer pixel for pixel, unscaled.
  const QImage shot = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), m_plot.bitmap().canvas().size());
  EXPECT_TRUE(shot == m_plot.bitmap().canvas().convertToFormat(QImage::Format_RGB32));
}

TEST_F(HighDpi, AOneDevicePixelLineIsOnePixelWide) {
  const QImage shot = m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double ratio = m_plot.devicePixelRatioF();
  for (const double row : {0.25, 0.5, 0.75}) {
    const int y = static_cast<int>((m_plot.plotRect.top + row * m_plot.plotHeight) * ratio);
    int width = 0;
    for (int x = 0; x < shot.width(); ++x)
      width += QColor(shot.pixel(x, y)) == LineColor;
    EXPECT_EQ(width, 1) << "row " << y;
  }
}

TEST_F(HighDpi, TextIsDrawnInDevicePixels) {
  // An image blown up from logical pixels repeats every pixel in a 2 x 2
  // block; the value labels in the left margin, drawn at the screen's
  // resolution, do not.
  const QImage& canvas = m_plot.bitmap().canvas();
  int finer = 0;
  for (int y = 0; y + 1 < canvas.height(); y += 2)
    for (int x = 0; x + 1 < 2 * m_plot.plotRect.left - 2; x += 2) {
      const QRgb c = canvas.pixel(x, y);
      finer += canvas.pixel(x + 1, y) != c || canvas.pixel(x, y + 1) != c ||
               canvas.pixel(x + 1, y + 1) != c;
    }
  EXPECT_GT(finer, 20);
}

} // namespace quellora
