#pragma once
// An off-screen image of a control's size with a drawing surface on it. The
// plot paints into it and copies it to the window; the response picture of
// the main window uses one the same way. On a high-density screen the image
// has the screen's pixels (PixelRatio per logical pixel) and a painter on it
// works in logical pixels, so that lines and text come out sharp.

#include <QImage>

namespace quellora {

class TdMemBmp {
public:
  TdMemBmp(int Width, int Height, double PixelRatio = 1.0);

  // The logical size.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Device pixels per logical pixel.
  double PixelRatio() const { return FPixelRatio; }
  // Reallocates; the content is lost (filled white).
  void SetSize(int Width, int Height, double PixelRatio = 1.0);
  // False for an empty size: there is nothing to draw on.
  bool HasCanvas() const { return !FImage.isNull(); }
  // The drawing surface (RGB32, so that exclusive-or drawing is exact).
  QImage& Canvas() { return FImage; }
  const QImage& Canvas() const { return FImage; }
  // A logical rectangle in the canvas's own pixels.
  QRectF DeviceRect(const QRect& Logical) const;

private:
  void Allocate();

  int FWidth;
  int FHeight;
  double FPixelRatio;
  QImage FImage;
};

} // namespace quellora
