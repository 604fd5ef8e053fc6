#include "plot/dpMemBmp.h"

TdMemBmp::TdMemBmp(int Width, int Height) : FWidth(Width), FHeight(Height) {
  Allocate();
}

void TdMemBmp::SetSize(int Width, int Height) {
  FWidth = Width;
  FHeight = Height;
  Allocate();
}

void TdMemBmp::Allocate() {
  if (FWidth <= 0 || FHeight <= 0) {
    FImage = QImage();
    return;
  }
  FImage = QImage(FWidth, FHeight, QImage::Format_RGB32);
  FImage.fill(Qt::white);
}
