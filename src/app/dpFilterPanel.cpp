/*
 * Keeps the document's filters, the rows of the list and the parameter plots in step, with one
 * index serving as both filter number and list row. A click binds a filter: its curves go to the
 * plots as raw pointers, so these must be released before a filter leaves the document. Menu
 * commands change the document and the list and record an undo command, which later calls back
 * into insertFilter, takeFilter and the apply methods here. Those methods therefore never record
 * anything themselves, and they emit filtersEdited for both the first run and a replay.
 */
#include "app/dpFilterPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dpDialogs.h"
#include "app/dpFilterCommands.h"
#include "app/dpFilterList.h"
#include "app/dpResponseView.h"
#include "curve/dpCurve.h"
#include "doc/dpDocument.h"
#include "plot/dpPlot.h"

namespace quellora {

namespace {

constexpr int ChannelRowHeight = 21;
constexpr int SplitterHandleWidth = 3;
constexpr int StartListHeight = 208;

const char* const TypeCaptions[8] = {"None",  "LowPass", "HighPass", "BandPass",
                                     "Notch", "Peak",    "LowShelf", "HighShelf"};

} // namespace

FilterPanel::FilterPanel(TdDocument& document, const PlotStack::Plots& plots, Dialogs& dialogs,
                         QWidget* parent)
    : QWidget(parent), m_document(document), m_plots(plots), m_dialogs(dialogs) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The channel choice above the list takes part in no behaviour yet.
  auto* channelRow = new QWidget(this);
  channelRow->setObjectName("channelRow");
  channelRow->setFixedHeight(ChannelRowHeight);
  auto* channels = new QHBoxLayout(channelRow);
  channels->setContentsMargins(4, 0, 4, 0);
  auto* leftChannel = new QRadioButton("Left", channelRow);
  auto* rightChannel = new QRadioButton("Right", channelRow);
  leftChannel->setChecked(true);
  channels->addWidget(leftChannel);
  channels->addWidget(rightChannel);
  column->addWidget(channelRow);

  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setObjectName("filterSplitter");
  m_splitter->setHandleWidth(SplitterHandleWidth);
  m_splitter->setOpaqueResize(true);
  m_splitter->setChildrenCollapsible(false);
  m_list = new FilterList(m_splitter);
  m_list->setObjectName("filterList");
  m_responseView = new ResponseView(m_splitter);
  m_responseView->setObjectName("responseView");
  // The sizes act as proportions, 208 to 832 or one to four, until the splitter has its real
  // height. The stretch factors then give added height to the response view and leave the list as
  // it is.
  m_splitter->setSizes({StartListHeight, StartListHeight * 4});
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  column->addWidget(m_splitter, 1);

  createContextMenu();

  connect(m_responseView, &ResponseView::resized, this, &FilterPanel::redrawResponse);
  connect(m_splitter, &QSplitter::splitterMoved, this, &FilterPanel::redrawResponse);
  // The row argument is dropped: bindSelectedFilter reads the list's current row, which the list
  // sets before it emits.
  connect(m_list, &FilterList::filterChosen, this, &FilterPanel::bindSelectedFilter);
  connect(m_list, &FilterList::checkToggled, this, &FilterPanel::showCheckedCurves);
  connect(m_list, &FilterList::contextMenuRequested, this, &FilterPanel::showContextMenu);
}

void FilterPanel::createContextMenu() {
  m_contextMenu = new QMenu(this);
  m_addFilterAction = m_contextMenu->addAction("Add Filter");
  m_deleteFilterAction = m_contextMenu->addAction("Delete Filter");
  m_colorAction = m_contextMenu->addAction("Color");
  m_typeMenu = m_contextMenu->addMenu("Type");
  m_typeGroup = new QActionGroup(this);
  // ExclusiveOptional allows no type to be ticked, which is the state without a bound filter. It
  // also lets a click untick the current type, so updateContextMenu ticks it again before the menu
  // next shows.
  m_typeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int type = 0; type < 8; ++type) {
    QAction* item = m_typeMenu->addAction(TypeCaptions[type]);
    item->setCheckable(true);
    item->setObjectName(QString("type") + TypeCaptions[type]);
    m_typeGroup->addAction(item);
    m_typeActions[type] = item;
  }
  m_colorSwatch = QPixmap(12, 15);
  m_colorSwatch.fill(Qt::white);
  m_colorAction->setIcon(QIcon(m_colorSwatch));

  connect(m_addFilterAction, &QAction::triggered, this, &FilterPanel::addFilter);
  connect(m_deleteFilterAction, &QAction::triggered, this, &FilterPanel::deleteSelectedFilter);
  connect(m_colorAction, &QAction::triggered, this, &FilterPanel::recolorSelectedFilter);
  connect(m_typeGroup, &QActionGroup::triggered, this, &FilterPanel::retypeSelectedFilter);
  connect(m_contextMenu, &QMenu::aboutToShow, this, &FilterPanel::updateContextMenu);
}

// The response view gets what is left: in a splitter 600 high, a height of 208 leaves it 392.
// QSplitter itself evens out the few pixels its handle takes.
void FilterPanel::setListHeight(int height) {
  m_splitter->setSizes({height, m_splitter->height() - height});
}

// Tests against the document's present count, so an index left over from a longer list does not
// pass.
bool FilterPanel::hasBoundFilter() const {
  return m_selectedFilter >= 0 && m_selectedFilter < m_document.FilterCount();
}

// --- Binding --------------------------------------------------------------------

void FilterPanel::bindSelectedFilter() {
  // Without a valid current row the earlier binding stays; callers that want nothing bound must
  // release the curves and reset m_selectedFilter themselves.
  const int row = m_list->currentRow();
  if (row < 0 || row >= m_document.FilterCount())
    return;
  m_selectedFilter = row;
  TdFilter& filter = m_document.Filter(row);
  for (int k = 0; k < 3; ++k) {
    TdPlot* plot = parameterPlot(k);
    // The plot points into the document's filter and does not own the curve. Parameters the type
    // lacks still get their curve but a disabled plot: with a ParamCount of 2, plots 0 and 1 are
    // enabled and plot 2 is not.
    plot->Curve = &filter.Curve(k);
    plot->setEnabled(k < filter.ParamCount());
    plot->Invalidate();
  }
  redrawResponse();
}

// setCurrentRow from code does not emit filterChosen, which comes only from mouse and key
// handling, so the binding has to be done here.
void FilterPanel::selectFilter(int index) {
  m_list->setCurrentRow(index);
  bindSelectedFilter();
}

// Drops the bound curves and also the background curves of checked filters, because either kind
// may belong to a filter about to go. The index m_selectedFilter is left for the caller to reset.
void FilterPanel::releaseFilterCurves() {
  // As at start: no curve, but the view can still be zoomed and scrolled.
  for (int k = 0; k < 3; ++k) {
    TdPlot* plot = parameterPlot(k);
    plot->Curve = nullptr;
    plot->BackCurves.clear();
    plot->setEnabled(true);
    plot->Invalidate();
  }
}

// Rebuilds the background curves from the check marks instead of adding or removing one, so it can
// follow any change to the list. The bound filter is included when checked.
void FilterPanel::showCheckedCurves() {
  for (int k = 0; k < 3; ++k)
    parameterPlot(k)->BackCurves.clear();
  for (int j = 0; j < m_list->count() && j < m_document.FilterCount(); ++j) {
    if (!m_list->isChecked(j))
      continue;
    for (int k = 0; k < 3; ++k)
      parameterPlot(k)->BackCurves.push_back(&m_document.Filter(j).Curve(k));
  }
  for (int k = 0; k < 3; ++k)
    parameterPlot(k)->Invalidate();
}

// The items start unchecked, so the plots' background curves must be empty as well; showDocument
// clears them first.
void FilterPanel::fillList() {
  m_list->clear();
  for (const auto& filter : m_document.Filters())
    m_list->addFilterItem(QString::fromStdString(filter->Name()), filter->Color(), filter->Type());
}

// Resets everything that referred to the earlier content before showing the new one: the index,
// the amplitude plot's curves and the parameter plots' curves. Only then is the list filled and
// the first filter bound.
void FilterPanel::showDocument() {
  m_selectedFilter = -1;
  TdPlot* amplitude = m_plots[PlotStack::AmplitudePlot];
  amplitude->Curve = &m_document.AmpCurve();
  amplitude->BackCurves.clear();
  releaseFilterCurves();
  fillList();
  // Binding the first filter redraws the response picture too; an empty document needs the
  // explicit call.
  if (m_document.FilterCount() > 0)
    selectFilter(0);
  else
    redrawResponse();
  amplitude->Invalidate();
  m_list->viewport()->update();
}

// --- Response picture ----------------------------------------------------------

void FilterPanel::redrawResponse() {
  m_responseView->draw(m_document, m_selectedFilter,
                       m_plots[PlotStack::AmplitudePlot]->CursorTime());
}

// --- Context menu ----------------------------------------------------------------

void FilterPanel::showContextMenu(int row, const QPoint& globalPos) {
  // The list has already made this row current, so binding it makes the menu's commands act on the
  // filter under the pointer.
  if (row >= 0)
    bindSelectedFilter();
  // popup returns at once; aboutToShow then runs updateContextMenu, so the entries match the
  // filter bound just before.
  m_contextMenu->popup(globalPos);
}

void FilterPanel::updateContextMenu() {
  const bool bound = hasBoundFilter() && m_selectedFilter < m_list->count();
  if (bound) {
    const TdFilter& filter = m_document.Filter(m_selectedFilter);
    m_colorSwatch.fill(ColorToQColor(filter.Color()));
    m_colorAction->setIcon(QIcon(m_colorSwatch));
    // The type is an index into m_typeActions, so a value beyond the last entry must not be used.
    if (filter.Type() <= ft_HighShelf)
      m_typeActions[filter.Type()]->setChecked(true);
  } else {
    for (QAction* item : m_typeActions)
      item->setChecked(false);
  }
  m_deleteFilterAction->setEnabled(bound);
  m_colorAction->setEnabled(bound);
  m_typeMenu->setEnabled(bound);
  m_addFilterAction->setEnabled(true);
}

// --- Filter commands --------------------------------------------------------------

void FilterPanel::record(std::shared_ptr<TdUndoCommand> command) {
  m_document.UndoManager().RecordCommand(std::move(command));
}

// The row is inserted unchecked and gets its mark afterwards. The plots are not touched, so a
// caller adding a checked filter must follow with showCheckedCurves.
void FilterPanel::addListItem(int index, const TdFilter& filter, bool checked) {
  m_list->insertFilterItem(index, QString::fromStdString(filter.Name()), filter.Color(),
                           filter.Type());
  m_list->setChecked(index, checked);
}

void FilterPanel::addFilter() {
  // A new filter joins the list unchecked; selection, plots and response
  // picture stay as they are.
  const int index = m_document.FilterCount();
  // Inserting at the current count appends, so the rows before it and the bound index stay valid.
  const TdFilter& filter = m_document.InsertFilter(index, m_document.MakeNewFilter());
  addListItem(index, filter, false);
  m_list->viewport()->update();
  // The command holds no filter yet, as it is in the document; the first Undo fetches it through
  // takeFilter.
  record(
      std::make_shared<FilterPlacement>(*this, FilterPlacement::Kind::Added, index, filter.Name()));
  emit filtersEdited();
}

void FilterPanel::deleteSelectedFilter() {
  if (!hasBoundFilter())
    return;
  const int index = m_selectedFilter;
  TakenFilter taken = takeFilter(index);
  // Copied while taken still owns the filter, since the pointer is empty once it has moved into
  // the command.
  const std::string name = taken.filter->Name();
  record(std::make_shared<FilterPlacement>(*this, FilterPlacement::Kind::Deleted, index, name,
                                           std::move(taken.filter), taken.checked));
}

// Unlike addFilter, this selects the filter it puts in, so undoing a Delete or redoing an Add
// shows the user what came back. The background curves are rebuilt because the filter may return
// checked.
void FilterPanel::insertFilter(int index, std::unique_ptr<TdFilter> filter, bool checked) {
  const TdFilter& inserted = m_document.InsertFilter(index, std::move(filter));
  addListItem(index, inserted, checked);
  selectFilter(index);
  showCheckedCurves();
  m_list->viewport()->update();
  emit filtersEdited();
}

FilterPanel::TakenFilter FilterPanel::takeFilter(int index) {
  TakenFilter taken;
  // Must be read before the row is removed, as the mark exists only in the list item.
  taken.checked = m_list->isChecked(index);
  // Another bound filter stays bound (undoing an Add while it is selected);
  // after the bound one goes, none is.
  int kept = m_selectedFilter == index ? -1 : m_selectedFilter;
  // Filters behind the removed one move up by one: with filter 3 bound, taking out 1 keeps it
  // bound as 2, while taking out 5 leaves it at 3.
  if (kept > index)
    --kept;
  // The filter stays alive with its taker; the plots let go of its curves
  // now, a running playback with filtersEdited below.
  releaseFilterCurves();
  taken.filter = m_document.TakeFilter(index);
  m_selectedFilter = -1;
  // takeItem only detaches the item and hands over its ownership, so it has to be deleted here.
  delete m_list->takeItem(index);
  // Qt may make a neighbouring row current after a removal. Clearing it keeps the list from
  // highlighting a filter that is not bound.
  m_list->setCurrentRow(-1);
  m_list->clearSelection();
  if (kept >= 0)
    selectFilter(kept);
  // releaseFilterCurves emptied the background curves of the remaining checked filters as well;
  // this puts them back.
  showCheckedCurves();
  m_list->viewport()->update();
  // Needed when no filter stays bound, because then selectFilter has not redrawn the picture.
  redrawResponse();
  emit filtersEdited();
  return taken;
}

// Changes the document first, since the binding below reads the parameter count from the filter.
// Selecting the filter also brings it into view when an Undo changes one that was not bound.
void FilterPanel::applyFilterType(int index, TdFilterType type) {
  m_document.SetFilterType(index, type);
  m_list->setItemType(index, type);
  m_list->viewport()->update();
  // Binding again enables the parameter plots the type has.
  selectFilter(index);
  emit filtersEdited();
}

void FilterPanel::applyFilterColors(int index, const FilterColors& colors) {
  TdFilter& filter = m_document.Filter(index);
  // The curves' colours are written after the filter's, so the stored ones stand whatever SetColor
  // does to the curves.
  filter.SetColor(colors.filter);
  for (int k = 0; k < 3; ++k)
    filter.Curve(k).Color = colors.curves[k];
  m_list->setItemColor(index, colors.filter);
  m_list->viewport()->update();
  selectFilter(index);
  emit filtersEdited();
}

void FilterPanel::recolorSelectedFilter() {
  if (!hasBoundFilter())
    return;
  const int index = m_selectedFilter;
  // Taken before anything changes, and with the curves' own colours, so that Undo can restore a
  // filter whose curves differ from it.
  const FilterColors before = colorsOf(m_document.Filter(index));
  const std::optional<QColor> chosen =
      m_dialogs.chooseColor(window(), ColorToQColor(before.filter));
  if (!chosen)
    return;
  FilterColors after;
  after.filter = QColorToColor(*chosen);
  after.curves.fill(after.filter);
  // Choosing the filter's present colour is still an edit if a curve has another one, because all
  // three curves take the chosen colour. Only when nothing would change is no step recorded.
  if (after.filter == before.filter && after.curves == before.curves)
    return;
  applyFilterColors(index, after);
  record(std::make_shared<FilterColorChange>(*this, index, before, after));
}

void FilterPanel::retypeSelectedFilter(QAction* typeAction) {
  const auto found = std::find(m_typeActions.begin(), m_typeActions.end(), typeAction);
  if (found == m_typeActions.end() || !hasBoundFilter())
    return;
  const int index = m_selectedFilter;
  // The position in m_typeActions is the type's number, so TypeCaptions must keep the order of
  // TdFilterType: the fourth entry, BandPass, gives 3.
  const auto type = static_cast<TdFilterType>(found - m_typeActions.begin());
  const TdFilterType before = m_document.Filter(index).Type();
  applyFilterType(index, type);
  // Choosing the type the filter already has applies it again but adds no step, so Undo never
  // meets one that changes nothing. The old type was read before the change for this comparison
  // and for the command.
  if (type != before)
    record(std::make_shared<FilterTypeChange>(*this, index, before, type));
}

} // namespace quellora
