// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the tool bar and of the filter list: theme icons where the
// desktop offers them, small drawings otherwise, so every button shows one.

#include <QIcon>
#include <QPixmap>

#include "synth/CoefMakers.h"

class QAction;
class QObject;

namespace quellora {

// The program's own icon at the sizes built into it (16 to 256 pixels).
QIcon applicationIcon();

enum class ToolIconKind { New, Open, SaveAs, Lock, Undo, Redo, Play };

// The theme's icon for the command, or a drawn one when the theme has none.
QIcon toolIcon(ToolIconKind kind);
// The drawn picture alone (16 x 16 logical pixels, Ratio device pixels per
// pixel), for tests and for the fallback.
QPixmap drawnToolIcon(ToolIconKind kind, double ratio = 1.0);

// Width and height of a filter type's icon in the list.
constexpr int TypeIconWidth = 14;
constexpr int TypeIconHeight = 16;

// A small drawing of the magnitude response of a filter type (its icon
// shape in FilterTypes), at Ratio device pixels per pixel (a high-density
// screen's).
QPixmap filterTypeIcon(FilterType type, double ratio = 1.0);

// A command of the tool bar: its picture and its text as hint. The picture
// shows on the tool bar only, not where a menu lists the same command.
QAction* makeToolAction(const QString& text, ToolIconKind icon, QObject* parent);

} // namespace quellora
