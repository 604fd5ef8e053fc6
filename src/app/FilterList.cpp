// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FilterList.h"

#include <QHelpEvent>
#include <QToolTip>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/Icons.h"
#include "plot/Plot.h"

namespace quellora {

// Keeps each filter's display state in item data roles and turns mouse and key input into signals.
// Names and order are not changed by the user's input here: typed text and drops are only
// reported, whereas a check mark is toggled at once and then reported. A left press beside the
// check box records a row, enough movement makes it a drag, and release reports the target row;
// endDrag clears that shared state on release or Escape. The delegate paints from the same roles,
// and its column width also serves the hit test for the check box.
FilterList::FilterList(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new FilterItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Holds because the delegate's sizeHint gives every item the same height.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A font whose line fits the 16-pixel items with the text two pixels down.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
}

void FilterList::addFilterItem(const QString& name, std::int32_t color, FilterType type) {
  insertFilterItem(count(), name, color, type);
}

void FilterList::insertFilterItem(int row, const QString& name, std::int32_t color,
                                  FilterType type) {
  // Created without a list and filled first, so the view receives a complete item; insertItem then
  // takes ownership.
  auto* item = new QListWidgetItem(name);
  item->setData(ColorRole, color);
  item->setData(TypeRole, static_cast<int>(type));
  item->setData(CheckedRole, false);
  item->setData(MutedRole, false);
  item->setData(SoloedRole, false);
  item->setData(SilencedRole, false);
  // Editable only through editName: the list has no edit triggers.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  insertItem(row, item);
}

void FilterList::setItemName(int row, const QString& name) {
  if (QListWidgetItem* entry = item(row))
    entry->setText(name);
}

void FilterList::setItemListening(int row, bool muted, bool soloed, bool silenced) {
  if (QListWidgetItem* entry = item(row)) {
    entry->setData(MutedRole, muted);
    entry->setData(SoloedRole, soloed);
    entry->setData(SilencedRole, silenced);
  }
}

void FilterList::moveItem(int from, int to) {
  if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
    return;
  // Once the item is out, the rest close up, so to is its final row: with four items, moving 0 to
  // 3 inserts at the end of the remaining three. Selection belongs to the view and does not travel
  // with the item.
  QListWidgetItem* moved = takeItem(from);
  insertItem(to, moved);
}

void FilterList::editName(int row) {
  QListWidgetItem* entry = item(row);
  if (entry == nullptr || isEditingName())
    return;
  // commitData receives only the editor, so the item is remembered here; a persistent index keeps
  // pointing at it when rows above come or go.
  m_edited = QPersistentModelIndex(indexFromItem(entry));
  scrollToItem(entry);
  editItem(entry);
}

// The base class is not called, so the typed text is not written into the item from here. If the
// item left the list while its name was open, the text is dropped.
void FilterList::commitData(QWidget* editor) {
  // The panel renames the filter, as one step of the history; the item's
  // text follows from there.
  if (const auto* field = qobject_cast<QLineEdit*>(editor); field && m_edited.isValid())
    emit nameEdited(m_edited.row(), field->text());
}

void FilterList::setItemColor(int row, std::int32_t color) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(ColorRole, color);
}

void FilterList::setItemType(int row, FilterType type) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(TypeRole, static_cast<int>(type));
}

// A row outside the list has no item and counts as unchecked.
bool FilterList::isChecked(int row) const {
  const QListWidgetItem* entry = item(row);
  return entry != nullptr && entry->data(CheckedRole).toBool();
}

void FilterList::setChecked(int row, bool checked) {
  if (QListWidgetItem* entry = item(row))
    entry->setData(CheckedRole, checked);
}

// Covers the full column and item height, more than the 12-pixel box that is drawn, so a click
// just beside the box still counts. The rectangle follows scrolling, as visualRect does.
QRect FilterList::checkBoxRect(int row) const {
  const QRect r = visualRect(model()->index(row, 0));
  return QRect(r.left(), r.top(), FilterItemDelegate::CheckColumn, r.height());
}

int FilterList::rowAt(const QPoint& viewportPos) const {
  const QModelIndex index = indexAt(viewportPos);
  return index.isValid() ? index.row() : -1;
}

QString FilterList::toolTipAt(const QPoint& viewportPos) const {
  const int row = rowAt(viewportPos);
  if (row >= 0 && checkBoxRect(row).contains(viewportPos))
    return "show this filter's curves behind the plots";
  return {};
}

bool FilterList::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip)
    return QListWidget::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QString tip = toolTipAt(help->pos());
  if (tip.isEmpty())
    return QListWidget::viewportEvent(event);
  // The rectangle makes the tip disappear once the pointer leaves this check box.
  QToolTip::showText(help->globalPos(), tip, viewport(), checkBoxRect(rowAt(help->pos())));
  return true;
}

void FilterList::toggleCheck(int row) {
  if (row < 0 || row >= count())
    return;
  // The mark changes before the signal goes out, so a receiver that calls isChecked sees the new
  // state.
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
  const bool onCheckBox = checkBoxRect(row).contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton && onCheckBox)
    toggleCheck(row);
  // Only a left press beside the check box can begin a drag; one on the box just toggles. The
  // position is kept to measure how far the pointer has moved.
  if (event->button() == Qt::LeftButton && !onCheckBox) {
    m_pressedRow = row;
    m_pressPos = event->position().toPoint();
  }
  emit filterChosen(row);
}

void FilterList::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click toggles the mark once: on the check box its first press
  // already did.
  const QPoint at = event->position().toPoint();
  const int row = rowAt(at);
  if (row >= 0 && checkBoxRect(row).contains(at))
    return;
  // Below the last item row is -1, which toggleCheck ignores.
  toggleCheck(row);
}

int FilterList::gapAt(const QPoint& viewportPos) const {
  // Above or below the view: the gap at its edge.
  const int y = std::clamp(viewportPos.y(), 0, std::max(viewport()->height() - 1, 0));
  // Uses x 0, so only the height of the pointer matters. In an unscrolled list row 2 covers y 32
  // to 47 with its centre at 39: y 39 gives gap 2, y 40 gives gap 3.
  const int row = rowAt(QPoint(0, y));
  if (row < 0)
    return count();
  return y > visualRect(model()->index(row, 0)).center().y() ? row + 1 : row;
}

void FilterList::mouseMoveEvent(QMouseEvent* event) {
  // A left drag of an item moves it in the list; the view's own dragging
  // (selection, rubber band) is not wanted.
  event->accept();
  if (m_pressedRow < 0 || !(event->buttons() & Qt::LeftButton))
    return;
  const QPoint at = event->position().toPoint();
  // The distance counts only until the drag has begun; coming back near the starting point does
  // not end it.
  if (!m_dragging && (at - m_pressPos).manhattanLength() < QApplication::startDragDistance())
    return;
  if (!m_dragging)
    viewport()->setCursor(Qt::SizeVerCursor);
  m_dragging = true;
  // Beyond an edge the list scrolls on, one item per move.
  if (at.y() < 0)
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (at.y() >= viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Found after any scrolling, which moves the items under a pointer that stays still.
  m_dropGap = gapAt(at);
  viewport()->update();
}

void FilterList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QListWidget::mouseReleaseEvent(event);
    return;
  }
  // Copied first, because endDrag resets all three before the drop is worked out.
  const int from = m_pressedRow;
  const bool dropped = m_dragging;
  const int gap = m_dropGap;
  endDrag();
  if (!dropped) {
    QListWidget::mouseReleaseEvent(event);
    return;
  }
  // Landing in the gap just above or below itself leaves it in its place.
  const int to = gap > from ? gap - 1 : gap;
  // Taking the item out closes its own place, hence the gap less one when moving down. From row 1,
  // gap 3 gives row 2, while gaps 1 and 2 both give row 1 and report nothing.
  if (to != from)
    emit filterDragged(from, to);
}

// Also releases a press that never became a drag; the cursor needs restoring only if a drag had
// changed it.
void FilterList::endDrag() {
  if (m_dragging)
    viewport()->unsetCursor();
  m_pressedRow = -1;
  m_dragging = false;
  m_dropGap = -1;
  viewport()->update();
}

void FilterList::paintEvent(QPaintEvent* event) {
  // The items are painted first so that the drop line lies over them.
  QListWidget::paintEvent(event);
  if (!m_dragging || count() == 0)
    return;
  // A line in the gap where the item would land.
  const int y = m_dropGap < count() ? visualRect(model()->index(m_dropGap, 0)).top()
                                    : visualRect(model()->index(count() - 1, 0)).bottom() + 1;
  // The line straddles the border between two items, one pixel on either side. At gap 0 of an
  // unscrolled list only its lower pixel is visible.
  QPainter painter(viewport());
  painter.fillRect(QRect(0, y - 1, viewport()->width(), 2), palette().color(QPalette::Text));
}

void FilterList::keyPressEvent(QKeyEvent* event) {
  if (m_dragging && event->key() == Qt::Key_Escape) {
    // Clearing the pressed row also makes later moves with the button still held do nothing, and
    // the release then reports no drop.
    endDrag();
    return;
  }
  // The base class moves the current row; comparing before and after reports only real changes,
  // not keys that leave the row where it was.
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before && currentRow() >= 0)
    emit filterChosen(currentRow());
}

void FilterList::contextMenuEvent(QContextMenuEvent* event) {
  // A menu opened from the keyboard has no meaningful pointer position, so it applies to the
  // current row. With no item there, the signal still goes out with -1.
  const int row = event->reason() == QContextMenuEvent::Mouse ? rowAt(event->pos()) : currentRow();
  if (row >= 0)
    setCurrentRow(row);
  emit contextMenuRequested(row, event->globalPos());
}

FilterItemDelegate::FilterItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  // Icons are made once here rather than at each paint. The type's value is the index, so the
  // values must stay below the size of FilterTypes.
  for (const FilterTypeInfo& info : FilterTypes)
    m_typeIcons[static_cast<std::size_t>(info.type)] = filterTypeIcon(info.type);
}

QWidget* FilterItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex&) const {
  // commitData accepts only a QLineEdit, so another kind of editor would never report its text.
  auto* field = new QLineEdit(parent);
  field->setFrame(false);
  field->setFont(option.font);
  field->setTextMargins(1, 0, 0, 0);
  return field;
}

void FilterItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
  const QRect r = option.rect;
  // Starts at NameLeft, 16 + 13 + 14 = 43 pixels in, and runs to the item's right end, over any
  // listening marks.
  editor->setGeometry(r.left() + NameLeft, r.top(), r.width() - NameLeft, r.height());
}

QSize FilterItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // Only the width depends on the content; paint relies on fixed vertical offsets that fit the
  // 16-pixel height.
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FilterList::ItemHeight);
}

void FilterItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QColor background = option.palette.color(QPalette::Base);
  const bool selected = option.state & QStyle::State_Selected;
  // The painter is shared between items, so the pen, font and clip set below must be undone by the
  // restore at the end. From here r shrinks from the left, then from the right, until only the
  // name's place remains.
  painter->save();

  // The check box in its column at the item's left.
  QRect box(option.rect.left(), option.rect.top(), CheckColumn, option.rect.height());
  painter->fillRect(box, background);
  QStyleOptionButton check;
  check.rect = QRect(box.left() + 2, box.top() + 2, 12, 12);
  check.state =
      QStyle::State_Enabled |
      (index.data(FilterList::CheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off);
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

  // Swatch: the filter's colour, outlined in the list's background.
  QRect r(option.rect.left() + CheckColumn, option.rect.top(), option.rect.width() - CheckColumn,
          option.rect.height());
  const QColor swatch = colorToQColor(index.data(FilterList::ColorRole).toInt());
  painter->setPen(background);
  painter->setBrush(swatch);
  painter->drawRect(QRect(r.left(), r.top(), 14 - 1, r.height() - 1));
  // The outlined swatch covers 14 pixels but r advances by 13, so the next fill paints over the
  // outline's right edge.
  r.setLeft(r.left() + 13);

  const QColor fill = selected ? QColor::fromRgb(FilterList::SelectedFill) : background;
  const QColor text =
      selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
  painter->fillRect(r, fill);
  const int type = index.data(FilterList::TypeRole).toInt();
  // A value without an icon leaves the place blank; the name starts at the same position either
  // way.
  if (type >= 0 && type < static_cast<int>(m_typeIcons.size()))
    painter->drawPixmap(r.left(), r.top(), m_typeIcons[type]);
  r.setLeft(r.left() + 14);

  painter->setFont(option.font);
  const int baseline = r.top() + 2 + QFontMetrics(option.font).ascent();
  // The listening marks at the right end, the solo mark outermost.
  const struct {
    int role;
    const char* letter;
    QRgb fill;
  } marks[] = {{FilterList::SoloedRole, "S", SoloMarkFill},
               {FilterList::MutedRole, "M", MuteMarkFill}};
  for (const auto& mark : marks) {
    if (!index.data(mark.role).toBool())
      continue;
    // QRect's right() is the last pixel inside, hence the + 1. With r.right() at 199, the first
    // badge covers 189 to 198 and the next 178 to 187, leaving a one-pixel gap.
    const QRect badge(r.right() + 1 - MarkWidth, r.top() + 2, MarkWidth - 1, r.height() - 4);
    painter->fillRect(badge, QColor::fromRgb(mark.fill));
    painter->setPen(Qt::black);
    painter->drawText(badge, Qt::AlignCenter, mark.letter);
    r.setRight(r.right() - MarkWidth);
  }

  // The name of a filter that does not act is drawn grey.
  const bool silenced = index.data(FilterList::SilencedRole).toBool();
  // On a selected item the highlight's text colour is kept, and the italics alone show that the
  // filter is silenced.
  painter->setPen(silenced && !selected ? QColor::fromRgb(SilencedText) : text);
  QFont font = option.font;
  font.setItalic(silenced);
  painter->setFont(font);
  // The text's top two pixels below the item's top.
  painter->setClipRect(r);
  // Since r now ends before the marks, a long name is cut off there instead of running over them.
  painter->drawText(QPoint(r.left() + 2, baseline), index.data(Qt::DisplayRole).toString());
  painter->restore();
}

} // namespace quellora
