// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter list beside the plots: one 16-pixel item per filter with a check
// box, a colour swatch, a type icon, the name and the marks of mute and solo.
// The list only shows what the filter panel puts into its items (name, colour,
// type, check mark, listening marks) and reports the user's clicks, drags and
// typed names; the panel decides what they mean.

#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>

#include "synth/CoefMakers.h"

namespace quellora {

class FilterList : public QListWidget {
  Q_OBJECT

public:
  static constexpr int ItemHeight = 16;
  // Fill of the selected item, red 80, green 144, blue 224.
  static constexpr QRgb SelectedFill = 0xFF5090E0;
  // Data roles of an item besides its text (the filter's name).
  static constexpr int ColorRole = Qt::UserRole + 1;   // int32, red in the low byte
  static constexpr int TypeRole = Qt::UserRole + 2;    // the filter type's value
  static constexpr int CheckedRole = Qt::UserRole + 3; // bool
  static constexpr int MutedRole = Qt::UserRole + 4;   // bool
  static constexpr int SoloedRole = Qt::UserRole + 5;  // bool
  // The filter does not act on the sound (muted, or another one is soloed).
  static constexpr int SilencedRole = Qt::UserRole + 6; // bool

  explicit FilterList(QWidget* parent = nullptr);

  // Appends an unchecked item.
  void addFilterItem(const QString& name, std::int32_t color, FilterType type);
  // Puts an unchecked item at row (0..count()).
  void insertFilterItem(int row, const QString& name, std::int32_t color, FilterType type);
  void setItemColor(int row, std::int32_t color);
  void setItemType(int row, FilterType type);
  void setItemName(int row, const QString& name);
  void setItemListening(int row, bool muted, bool soloed, bool silenced);
  // Moves the item at from to row to, with all its data.
  void moveItem(int from, int to);
  bool isChecked(int row) const;
  void setChecked(int row, bool checked);
  // Rectangle of an item's check box, in viewport coordinates.
  QRect checkBoxRect(int row) const;
  // The item under a viewport point, -1 below the last item or outside.
  int rowAt(const QPoint& viewportPos) const;
  // Opens the name of the item for typing; Enter or leaving the field
  // reports the text (nameEdited), Escape drops it; while a name is open
  // another is not.
  void editName(int row);
  // A name is open for typing.
  bool isEditingName() const { return state() == QAbstractItemView::EditingState; }
  // An item is being dragged to another place; the gap it would land in
  // counts the items above it.
  bool isDragging() const { return m_dragging; }
  int dropGap() const { return m_dropGap; }

  // The check box's tooltip at a point of the viewport over one, else
  // empty.
  QString toolTipAt(const QPoint& viewportPos) const;

signals:
  // A press of any button or a key chose an item (the panel binds its filter).
  void filterChosen(int row);
  // A check mark was toggled by the pointer or a double click.
  void checkToggled(int row);
  // The context menu was asked for at a global position; row is the item
  // there (already selected) or -1.
  void contextMenuRequested(int row, const QPoint& globalPos);
  // The user typed a name for the item (possibly the same one).
  void nameEdited(int row, const QString& name);
  // The item at from was dropped where it would stand at row to (not from).
  void filterDragged(int from, int to);

protected:
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void commitData(QWidget* editor) override;

private:
  void toggleCheck(int row);
  int gapAt(const QPoint& viewportPos) const;
  void endDrag();

  int m_pressedRow = -1; // the item a left press took hold of
  QPoint m_pressPos;
  bool m_dragging = false;
  int m_dropGap = -1;
  // The item whose name is open; it goes invalid when the item leaves.
  QPersistentModelIndex m_edited;
};

// Draws an item: check box at the left, then swatch, type icon and name.
class FilterItemDelegate : public QStyledItemDelegate {
public:
  explicit FilterItemDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The name is typed in a plain field over the name's place.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Width of the check box column at an item's left.
  static constexpr int CheckColumn = 16;
  // Where the name starts: after the check box, the swatch and the icon.
  static constexpr int NameLeft = CheckColumn + 13 + 14;
  // Width of one listening mark ("M", "S") at the item's right end.
  static constexpr int MarkWidth = 11;
  // The marks' fills and the name of a filter that does not act.
  static constexpr QRgb MuteMarkFill = 0xFFF0A040;
  static constexpr QRgb SoloMarkFill = 0xFFF0E040;
  static constexpr QRgb SilencedText = 0xFF909090;

private:
  std::array<QPixmap, FilterTypes.size()> m_typeIcons; // indexed by the type's value
};

} // namespace quellora
