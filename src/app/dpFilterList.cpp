/*
 * Turns mouse and key input on a list of filters into signals, and paints the items from data held
 * under custom roles. Input handlers first settle the current row and then emit, so a receiver can
 * read currentRow instead of the signal's argument. The check mark is a plain bool role that the
 * list toggles and the delegate draws, without Qt's own item check state. Setters called from
 * outside emit none of the list's signals, which leaves the caller to refresh whatever depends on
 * them.
 */
#include "app/dpFilterList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "app/dpIcons.h"
#include "plot/dpPlot.h"

namespace quellora {

FilterList::FilterList(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new FilterItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Holds because the delegate gives the items one fixed height; the view may then measure a
  // single item for all.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A font whose line fits the 16-pixel items with the text two pixels down.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
}

void FilterList::addFilterItem(const QString& name, std::int32_t color, int type) {
  insertFilterItem(count(), name, color, type);
}

// The flags leave out ItemIsUserCheckable, so Qt does not handle the check box itself and
// CheckedRole stays the one place the mark is kept.
void FilterList::insertFilterItem(int row, const QString& name, std::int32_t color, int type) {
  auto* item = new QListWidgetItem(name);
  item->setData(ColorRole, color);
  item->setData(TypeRole, type);
  item->setData(CheckedRole, false);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  insertItem(row, item);
}

void FilterList::setItemColor(int row, std::int32_t color) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(ColorRole, color);
}

void FilterList::setItemType(int row, int type) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(TypeRole, type);
}

// A row without an item counts as unchecked.
bool FilterList::isChecked(int row) const {
  const QListWidgetItem* entry = item(row);
  return entry != nullptr && entry->data(CheckedRole).toBool();
}

// Changes the mark silently; only toggleCheck reports it with checkToggled, so code restoring a
// mark does not trigger the user's path.
void FilterList::setChecked(int row, bool checked) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(CheckedRole, checked);
}

QRect FilterList::checkBoxRect(int row) const {
  const QRect r = visualRect(model()->index(row, 0));
  return QRect(r.left(), r.top(), FilterItemDelegate::CheckColumn, r.height());
}

int FilterList::rowAt(const QPoint& ViewportPos) const {
  const QModelIndex index = indexAt(ViewportPos);
  return index.isValid() ? index.row() : -1;
}

// The range check matters to the callers: a double click below the last item and the space key
// without a current item both pass -1.
void FilterList::toggleCheck(int row) {
  if (row < 0 || row >= count())
    return;
  setChecked(row, !isChecked(row));
  viewport()->update();
  emit checkToggled(row);
}

void FilterList::mousePressEvent(QMouseEvent* event) {
  // Any button selects the item under the pointer and focuses the list; the
  // view's own press handling (drag selection, rubber band) is not wanted.
  const int row = rowAt(event->position().toPoint());
  setFocus(Qt::MouseFocusReason);
  if (row < 0)
    return;
  setCurrentRow(row);
  // Whatever the button, the highlighted item is the one the commands act on.
  if (event->button() == Qt::LeftButton && checkBoxRect(row).contains(event->position().toPoint()))
    toggleCheck(row);
  // Sent after any checkToggled, and also when the pressed item was already the current one, so a
  // click binds its filter again.
  emit filterChosen(row);
}

void FilterList::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click toggles the mark once: on the check box its first press
  // already did.
  const QPoint at = event->position().toPoint();
  const int row = rowAt(at);
  if (row >= 0 && checkBoxRect(row).contains(at))
    return;
  // Qt delivers the second press of a double click as this event and not as a press, so the first
  // press chose the item and this call toggles its mark.
  toggleCheck(row);
}

void FilterList::mouseMoveEvent(QMouseEvent* event) {
  // Dragging over the items changes nothing.
  event->accept();
}

void FilterList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    toggleCheck(currentRow());
    return;
  }
  // The base class does the navigation, so comparing the row before and after is how a move is
  // noticed. Keys that leave the row alone, such as Up on the first item, emit nothing.
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before && currentRow() >= 0)
    emit filterChosen(currentRow());
}

void FilterList::contextMenuEvent(QContextMenuEvent* event) {
  // A menu opened from the keyboard has no meaningful pointer position, so it belongs to the
  // current item. A mouse request below the last item gives -1 and leaves the selection as it is.
  const int row = event->reason() == QContextMenuEvent::Mouse ? rowAt(event->pos()) : currentRow();
  if (row >= 0)
    setCurrentRow(row);
  emit contextMenuRequested(row, event->globalPos());
}

// The icons are made once here, so that painting only copies pixmaps; the array index is the
// filter type.
FilterItemDelegate::FilterItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  for (int type = 0; type < static_cast<int>(m_typeIcons.size()); ++type)
    m_typeIcons[type] = filterTypeIcon(type);
}

QSize FilterItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FilterList::ItemHeight);
}

void FilterItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QColor background = option.palette.color(QPalette::Base);
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();

  // The check box in its column at the item's left.
  QRect box(option.rect.left(), option.rect.top(), CheckColumn, option.rect.height());
  painter->fillRect(box, background);
  QStyleOptionButton check;
  check.rect = QRect(box.left() + 2, box.top() + 2, 12, 12);
  check.state =
      QStyle::State_Enabled |
      (index.data(FilterList::CheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off);
  // An option without a widget falls back to the application's style.
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

  // Swatch: the filter's colour, outlined in the list's background.
  QRect r(option.rect.left() + CheckColumn, option.rect.top(), option.rect.width() - CheckColumn,
          option.rect.height());
  const QColor swatch = ColorToQColor(index.data(FilterList::ColorRole).toInt());
  painter->setPen(background);
  painter->setBrush(swatch);
  // A one-pixel outline adds one to the width and height given here. In an item at left 0 and 16
  // high, the swatch covers columns 16 to 29 and all 16 rows; the next part starts at 29, over the
  // swatch's right outline, which has the background colour.
  painter->drawRect(QRect(r.left(), r.top(), 14 - 1, r.height() - 1));
  r.setLeft(r.left() + 13);

  const QColor fill = selected ? QColor::fromRgb(FilterList::SelectedFill) : background;
  const QColor text =
      selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
  painter->fillRect(r, fill);
  // A type outside the icon table draws no icon but still takes up the 14 pixels, so the names
  // stay aligned.
  const int type = index.data(FilterList::TypeRole).toInt();
  if (type >= 0 && type < static_cast<int>(m_typeIcons.size()))
    painter->drawPixmap(r.left(), r.top(), m_typeIcons[type]);
  r.setLeft(r.left() + 14);

  painter->setPen(text);
  painter->setFont(option.font);
  // The text's top two pixels below the item's top.
  painter->setClipRect(r);
  // drawText with a point expects the baseline, hence the ascent added to the top. The clip set
  // before keeps a long name inside its item.
  painter->drawText(QPoint(r.left() + 2, r.top() + 2 + QFontMetrics(option.font).ascent()),
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

} // namespace quellora
