#include "app/dpFilterList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "app/dpIcons.h"
#include "plot/dpPlot.h"

FilterList::FilterList(QWidget* Parent) : QListWidget(Parent) {
  setItemDelegate(new FilterItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A font whose line fits the 16-pixel items with the text two pixels down.
  QFont Small = font();
  Small.setPixelSize(11);
  setFont(Small);
}

void FilterList::addFilterItem(const QString& Name, std::int32_t Color, int Type) {
  auto* Item = new QListWidgetItem(Name);
  Item->setData(ColorRole, Color);
  Item->setData(TypeRole, Type);
  Item->setData(CheckedRole, false);
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  addItem(Item);
}

void FilterList::setItemColor(int Row, std::int32_t Color) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(ColorRole, Color);
}

void FilterList::setItemType(int Row, int Type) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(TypeRole, Type);
}

bool FilterList::isChecked(int Row) const {
  const QListWidgetItem* Item = item(Row);
  return Item != nullptr && Item->data(CheckedRole).toBool();
}

void FilterList::setChecked(int Row, bool Checked) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(CheckedRole, Checked);
}

QRect FilterList::checkBoxRect(int Row) const {
  const QRect R = visualRect(model()->index(Row, 0));
  return QRect(R.left(), R.top(), FilterItemDelegate::CheckColumn, R.height());
}

int FilterList::rowAt(const QPoint& ViewportPos) const {
  const QModelIndex Index = indexAt(ViewportPos);
  return Index.isValid() ? Index.row() : -1;
}

void FilterList::toggleCheck(int Row) {
  if (Row < 0 || Row >= count())
    return;
  setChecked(Row, !isChecked(Row));
  viewport()->update();
  emit checkToggled(Row);
}

void FilterList::mousePressEvent(QMouseEvent* Event) {
  // Any button selects the item under the pointer and focuses the list; the
  // view's own press handling (drag selection, rubber band) is not wanted.
  const int Row = rowAt(Event->position().toPoint());
  setFocus(Qt::MouseFocusReason);
  if (Row < 0)
    return;
  setCurrentRow(Row);
  if (Event->button() != Qt::LeftButton)
    return;
  if (checkBoxRect(Row).contains(Event->position().toPoint()))
    toggleCheck(Row);
  emit filterChosen(Row);
}

void FilterList::mouseDoubleClickEvent(QMouseEvent* Event) {
  toggleCheck(rowAt(Event->position().toPoint()));
}

void FilterList::mouseMoveEvent(QMouseEvent* Event) {
  // Dragging over the items changes nothing.
  Event->accept();
}

void FilterList::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space && Event->modifiers() == Qt::NoModifier) {
    toggleCheck(currentRow());
    return;
  }
  const int Before = currentRow();
  QListWidget::keyPressEvent(Event);
  if (currentRow() != Before && currentRow() >= 0)
    emit filterChosen(currentRow());
}

void FilterList::contextMenuEvent(QContextMenuEvent* Event) {
  const int Row = Event->reason() == QContextMenuEvent::Mouse ? rowAt(Event->pos()) : currentRow();
  if (Row >= 0)
    setCurrentRow(Row);
  emit contextMenuRequested(Row, Event->globalPos());
}

FilterItemDelegate::FilterItemDelegate(QObject* Parent) : QStyledItemDelegate(Parent) {
  for (int Type = 0; Type < static_cast<int>(m_typeIcons.size()); ++Type)
    m_typeIcons[Type] = filterTypeIcon(Type);
}

QSize FilterItemDelegate::sizeHint(const QStyleOptionViewItem& Option,
                                   const QModelIndex& Index) const {
  return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), FilterList::ItemHeight);
}

void FilterItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
  const QColor Background = Option.palette.color(QPalette::Base);
  const bool Selected = Option.state & QStyle::State_Selected;
  Painter->save();

  // The check box in its column at the item's left.
  QRect Box(Option.rect.left(), Option.rect.top(), CheckColumn, Option.rect.height());
  Painter->fillRect(Box, Background);
  QStyleOptionButton Check;
  Check.rect = QRect(Box.left() + 2, Box.top() + 2, 12, 12);
  Check.state =
      QStyle::State_Enabled |
      (Index.data(FilterList::CheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off);
  QStyle* Style = Option.widget ? Option.widget->style() : QApplication::style();
  Style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &Check, Painter, Option.widget);

  // Swatch: the filter's colour, outlined in the list's background.
  QRect R(Option.rect.left() + CheckColumn, Option.rect.top(), Option.rect.width() - CheckColumn,
          Option.rect.height());
  const QColor Swatch = ColorToQColor(Index.data(FilterList::ColorRole).toInt());
  Painter->setPen(Background);
  Painter->setBrush(Swatch);
  Painter->drawRect(QRect(R.left(), R.top(), 14 - 1, R.height() - 1));
  R.setLeft(R.left() + 13);

  const QColor Fill = Selected ? QColor::fromRgb(FilterList::SelectedFill) : Background;
  const QColor Text =
      Selected ? Option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
  Painter->fillRect(R, Fill);
  const int Type = Index.data(FilterList::TypeRole).toInt();
  if (Type >= 0 && Type < static_cast<int>(m_typeIcons.size()))
    Painter->drawPixmap(R.left(), R.top(), m_typeIcons[Type]);
  R.setLeft(R.left() + 14);

  Painter->setPen(Text);
  Painter->setFont(Option.font);
  // The text's top two pixels below the item's top.
  Painter->setClipRect(R);
  Painter->drawText(QPoint(R.left() + 2, R.top() + 2 + QFontMetrics(Option.font).ascent()),
                    Index.data(Qt::DisplayRole).toString());
  Painter->restore();
}
