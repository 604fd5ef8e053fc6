#pragma once
// An off-screen image of a control's size with a drawing surface on it. The
// plot paints into it and copies it to the window; the response picture of
// the main window uses one the same way.

#include <QImage>

class TdMemBmp {
public:
  TdMemBmp(int Width, int Height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Reallocates; the content is lost (filled white).
  void SetSize(int Width, int Height);
  // False for an empty size: there is nothing to draw on.
  bool HasCanvas() const { return !FImage.isNull(); }
  // The drawing surface (RGB32, so that exclusive-or drawing is exact).
  QImage& Canvas() { return FImage; }
  const QImage& Canvas() const { return FImage; }

private:
  void Allocate();

  int FWidth;
  int FHeight;
  QImage FImage;
};
