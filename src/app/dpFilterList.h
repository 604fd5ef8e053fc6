#pragma once
// The filter list beside the plots: one 16-pixel item per filter with a check
// box, a colour swatch, a type icon and the name. The list only shows what the
// filter panel puts into its items (name, colour, type, check mark) and
// reports the user's clicks; the panel decides what a click means.

#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>

class FilterList : public QListWidget {
  Q_OBJECT

public:
  static constexpr int ItemHeight = 16;
  // Fill of the selected item, red 80, green 144, blue 224.
  static constexpr QRgb SelectedFill = 0xFF5090E0;
  // Data roles of an item besides its text (the filter's name).
  static constexpr int ColorRole = Qt::UserRole + 1;   // int32, red in the low byte
  static constexpr int TypeRole = Qt::UserRole + 2;    // 0..7
  static constexpr int CheckedRole = Qt::UserRole + 3; // bool

  explicit FilterList(QWidget* Parent = nullptr);

  // Appends an unchecked item.
  void addFilterItem(const QString& Name, std::int32_t Color, int Type);
  void setItemColor(int Row, std::int32_t Color);
  void setItemType(int Row, int Type);
  bool isChecked(int Row) const;
  void setChecked(int Row, bool Checked);
  // Rectangle of an item's check box, in viewport coordinates.
  QRect checkBoxRect(int Row) const;
  // The item under a viewport point, -1 below the last item or outside.
  int rowAt(const QPoint& ViewportPos) const;

signals:
  // A left click or a key chose an item (the panel binds its filter).
  void filterChosen(int row);
  // A check mark was toggled by the pointer, the space key or a double click.
  void checkToggled(int row);
  // The context menu was asked for at a global position; row is the item
  // there (already selected) or -1.
  void contextMenuRequested(int row, const QPoint& globalPos);

protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

private:
  void toggleCheck(int Row);
};

// Draws an item: check box at the left, then swatch, type icon and name.
class FilterItemDelegate : public QStyledItemDelegate {
public:
  explicit FilterItemDelegate(QObject* Parent = nullptr);
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // Width of the check box column at an item's left.
  static constexpr int CheckColumn = 16;

private:
  std::array<QPixmap, 8> m_typeIcons; // one per filter type
};
