#include "app/dpFilterList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "app/dpIcons.h"
#include "plot/dpPlot.h"

TFilterList::TFilterList(QWidget* Parent) : QListWidget(Parent) {
  setItemDelegate(new TFilterItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A font whose line fits the 16-pixel items with the text two pixels down.
  QFont Small = font();
  Small.setPixelSize(11);
  setFont(Small);
}

void TFilterList::AddItem(const QString& Name, std::int32_t Color, int Type) {
  auto* Item = new QListWidgetItem(Name);
  Item->setData(ColorRole, Color);
  Item->setData(TypeRole, Type);
  Item->setData(CheckedRole, false);
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  addItem(Item);
}

void TFilterList::SetItemColor(int Row, std::int32_t Color) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(ColorRole, Color);
}

void TFilterList::SetItemType(int Row, int Type) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(TypeRole, Type);
}

bool TFilterList::IsChecked(int Row) const {
  const QListWidgetItem* Item = item(Row);
  return Item != nullptr && Item->data(CheckedRole).toBool();
}

void TFilterList::SetChecked(int Row, bool Checked) {
  if (QListWidgetItem* Item = item(Row))
    Item->setData(CheckedRole, Checked);
}

QRect TFilterList::CheckBoxRect(int Row) const {
  const QRect R = visualRect(model()->index(Row, 0));
  return QRect(R.left(), R.top(), TFilterItemDelegate::CheckColumn, R.height());
}

int TFilterList::RowAt(const QPoint& ViewportPos) const {
  const QModelIndex Index = indexAt(ViewportPos);
  return Index.isValid() ? Index.row() : -1;
}

void TFilterList::ToggleCheck(int Row) {
  if (Row < 0 || Row >= count())
    return;
  SetChecked(Row, !IsChecked(Row));
  viewport()->update();
  emit CheckToggled(Row);
}

void TFilterList::mousePressEvent(QMouseEvent* Event) {
  // Any button selects the item under the pointer and focuses the list; the
  // view's own press handling (drag selection, rubber band) is not wanted.
  const int Row = RowAt(Event->position().toPoint());
  setFocus(Qt::MouseFocusReason);
  if (Row < 0)
    return;
  setCurrentRow(Row);
  if (Event->button() != Qt::LeftButton)
    return;
  if (CheckBoxRect(Row).contains(Event->position().toPoint()))
    ToggleCheck(Row);
  emit ItemClicked(Row);
}

void TFilterList::mouseDoubleClickEvent(QMouseEvent* Event) {
  ToggleCheck(RowAt(Event->position().toPoint()));
}

void TFilterList::mouseMoveEvent(QMouseEvent* Event) {
  // Dragging over the items changes nothing.
  Event->accept();
}

void TFilterList::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space && Event->modifiers() == Qt::NoModifier) {
    ToggleCheck(currentRow());
    return;
  }
  const int Before = currentRow();
  QListWidget::keyPressEvent(Event);
  if (currentRow() != Before && currentRow() >= 0)
    emit ItemClicked(currentRow());
}

void TFilterList::contextMenuEvent(QContextMenuEvent* Event) {
  const int Row = Event->reason() == QContextMenuEvent::Mouse ? RowAt(Event->pos()) : currentRow();
  if (Row >= 0)
    setCurrentRow(Row);
  emit ContextRequested(Row, Event->globalPos());
}

TFilterItemDelegate::TFilterItemDelegate(QObject* Parent) : QStyledItemDelegate(Parent) {
  for (int Type = 0; Type < static_cast<int>(FTypeIcons.size()); ++Type)
    FTypeIcons[Type] = FilterTypeIcon(Type);
}

QSize TFilterItemDelegate::sizeHint(const QStyleOptionViewItem& Option,
                                    const QModelIndex& Index) const {
  return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), TFilterList::ItemHeight);
}

void TFilterItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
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
      (Index.data(TFilterList::CheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off);
  QStyle* Style = Option.widget ? Option.widget->style() : QApplication::style();
  Style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &Check, Painter, Option.widget);

  // Swatch: the filter's colour, outlined in the list's background.
  QRect R(Option.rect.left() + CheckColumn, Option.rect.top(), Option.rect.width() - CheckColumn,
          Option.rect.height());
  const QColor Swatch = ColorToQColor(Index.data(TFilterList::ColorRole).toInt());
  Painter->setPen(Background);
  Painter->setBrush(Swatch);
  Painter->drawRect(QRect(R.left(), R.top(), 14 - 1, R.height() - 1));
  R.setLeft(R.left() + 13);

  const QColor Fill = Selected ? QColor::fromRgb(TFilterList::SelectedFill) : Background;
  const QColor Text =
      Selected ? Option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
  Painter->fillRect(R, Fill);
  const int Type = Index.data(TFilterList::TypeRole).toInt();
  if (Type >= 0 && Type < static_cast<int>(FTypeIcons.size()))
    Painter->drawPixmap(R.left(), R.top(), FTypeIcons[Type]);
  R.setLeft(R.left() + 14);

  Painter->setPen(Text);
  Painter->setFont(Option.font);
  // The text's top two pixels below the item's top.
  Painter->setClipRect(R);
  Painter->drawText(QPoint(R.left() + 2, R.top() + 2 + QFontMetrics(Option.font).ascent()),
                    Index.data(Qt::DisplayRole).toString());
  Painter->restore();
}
