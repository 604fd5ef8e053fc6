// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/MemBmp.h"

#include <cmath>

namespace quellora {

// Keeps a logical size and a pixel ratio and derives an image in device pixels from them.
// Construction and resizing share one allocation, which replaces the image, so a reference to its
// old pixels shows nothing of them afterwards.
MemBmp::MemBmp(int width, int height, double pixelRatio)
    : m_width(width), m_height(height), m_pixelRatio(pixelRatio > 0 ? pixelRatio : 1.0) {
  allocate();
}

void MemBmp::setSize(int width, int height, double pixelRatio) {
  m_width = width;
  m_height = height;
  m_pixelRatio = pixelRatio > 0 ? pixelRatio : 1.0;
  allocate();
}

QRectF MemBmp::deviceRect(const QRect& logical) const {
  return {logical.x() * m_pixelRatio, logical.y() * m_pixelRatio, logical.width() * m_pixelRatio,
          logical.height() * m_pixelRatio};
}

void MemBmp::allocate() {
  if (m_width <= 0 || m_height <= 0) {
    m_image = QImage();
    return;
  }
  // Rounded up, so that a fractional last pixel is still covered: 101 logical pixels at ratio 1.5
  // make 151.5, stored as 152.
  m_image = QImage(static_cast<int>(std::ceil(m_width * m_pixelRatio)),
                   static_cast<int>(std::ceil(m_height * m_pixelRatio)), QImage::Format_RGB32);
  m_image.setDevicePixelRatio(m_pixelRatio);
  m_image.fill(Qt::white);
}

} // namespace quellora
