// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the transport's and the view's tool-bar commands, drawn in
// the manner of the other tool-bar pictures: the theme's icon where the
// desktop has one, a small drawing otherwise.

#include <QIcon>
#include <QPixmap>

namespace quellora {

enum class TransportIconKind { Stop, Fit };

QIcon transportIcon(TransportIconKind kind);
// The drawn picture alone (16 x 16 logical pixels at ratio device pixels per
// pixel).
QPixmap drawnTransportIcon(TransportIconKind kind, double ratio = 1.0);

} // namespace quellora
