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

namespace quellora {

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

  explicit FilterList(QWidget* parent = nullptr);

  // Appends an unchecked item.
  void addFilterItem(const QString& name, std::int32_t color, int type);
  // Puts an unchecked item at row (0..count()).
  void insertFilterItem(int row, const QString& name, std::int32_t color, int type);
  void setItemColor(int row, std::int32_t color);
  void setItemType(int row, int type);
  bool isChecked(int row) const;
  void setChecked(int row, bool checked);
  // Rectangle of an item's check box, in viewport coordinates.
  QRect checkBoxRect(int row) const;
  // The item under a viewport point, -1 below the last item or outside.
  int rowAt(const QPoint& viewportPos) const;

signals:
  // A press of any button or a key chose an item (the panel binds its filter).
  void filterChosen(int row);
  // A check mark was toggled by the pointer, the space key or a double click.
  void checkToggled(int row);
  // The context menu was asked for at a global position; row is the item
  // there (already selected) or -1.
  void contextMenuRequested(int row, const QPoint& globalPos);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void toggleCheck(int row);
};

// Draws an item: check box at the left, then swatch, type icon and name.
class FilterItemDelegate : public QStyledItemDelegate {
public:
  explicit FilterItemDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Width of the check box column at an item's left.
  static constexpr int CheckColumn = 16;

private:
  std::array<QPixmap, 8> m_typeIcons; // one per filter type
};

} // namespace quellora
