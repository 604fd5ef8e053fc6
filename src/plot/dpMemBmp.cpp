/*
 * Keeps one white-filled RGB32 image in step with a logical size and a pixel ratio; the
 * constructor and SetSize both end in Allocate, which replaces the image.
 */
#include "plot/dpMemBmp.h"

#include <cmath>

namespace quellora {

TdMemBmp::TdMemBmp(int Width, int Height, double PixelRatio)
    : FWidth(Width), FHeight(Height), FPixelRatio(PixelRatio > 0 ? PixelRatio : 1.0) {
  Allocate();
}

void TdMemBmp::SetSize(int Width, int Height, double PixelRatio) {
  FWidth = Width;
  FHeight = Height;
  FPixelRatio = PixelRatio > 0 ? PixelRatio : 1.0;
  Allocate();
}

QRectF TdMemBmp::DeviceRect(const QRect& Logical) const {
  return {Logical.x() * FPixelRatio, Logical.y() * FPixelRatio, Logical.width() * FPixelRatio,
          Logical.height() * FPixelRatio};
}

void TdMemBmp::Allocate() {
  if (FWidth <= 0 || FHeight <= 0) {
    FImage = QImage();
    return;
  }
  // Rounded up so that a fractional ratio cuts off no edge: 101 logical pixels at 1.25 give
  // 126.25, hence 127 device pixels.
  FImage = QImage(static_cast<int>(std::ceil(FWidth * FPixelRatio)),
                  static_cast<int>(std::ceil(FHeight * FPixelRatio)), QImage::Format_RGB32);
  FImage.setDevicePixelRatio(FPixelRatio);
  FImage.fill(Qt::white);
}

} // namespace quellora
