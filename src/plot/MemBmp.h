// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An off-screen image of a control's size with a drawing surface on it. The
// plot paints into it and copies it to the window; the response picture of
// the main window uses one the same way. On a high-density screen the image
// has the screen's pixels (pixelRatio per logical pixel) and a painter on it
// works in logical pixels, so that lines and text come out sharp.

#include <QImage>

namespace quellora {

class MemBmp {
public:
  MemBmp(int width, int height, double pixelRatio = 1.0);

  // The logical size.
  int width() const { return m_width; }
  int height() const { return m_height; }
  // Device pixels per logical pixel.
  double pixelRatio() const { return m_pixelRatio; }
  // Reallocates; the content is lost (filled white).
  void setSize(int width, int height, double pixelRatio = 1.0);
  // False for an empty size: there is nothing to draw on.
  bool hasCanvas() const { return !m_image.isNull(); }
  // The drawing surface (RGB32, so that exclusive-or drawing is exact).
  QImage& canvas() { return m_image; }
  const QImage& canvas() const { return m_image; }
  // A logical rectangle in the canvas's own pixels.
  QRectF deviceRect(const QRect& logical) const;

private:
  void allocate();

  int m_width;
  int m_height;
  double m_pixelRatio;
  QImage m_image;
};

} // namespace quellora
