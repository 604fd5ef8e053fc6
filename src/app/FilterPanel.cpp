// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FilterPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Dialogs.h"
#include "app/FilterCommands.h"
#include "app/FilterList.h"
#include "app/ResponseView.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Builds the filter side of the window and keeps its list, the parameter plots' curve pointers,
// the response picture and the mute and solo marks in step with the document. A command changes
// the document, whose notice reaches filtersChanged and updates the row and the binding; the
// command is then recorded for undo. The bound filter is held as an index, so filterJoined and
// filterLeft shift it when rows before it come or go. Marks are held by filter address, and
// m_parked carries them from a removal to a reinsertion. The plots hold raw curve pointers, which
// are dropped when a filter leaves or the document is replaced.
constexpr int ChannelRowHeight = 21;
const char* const ChannelChoiceTip =
    "The channel whose filter curves are edited. Both channels play the same filter "
    "chain, so Left and Right edit the same curves.";
constexpr int SplitterHandleWidth = 3;
constexpr int StartListHeight = 208;

// "<name> copy", then "<name> copy 2", "<name> copy 3" ...: the first that no
// filter of the document has.
std::string copyName(const Document& document, const std::string& name) {
  const auto taken = [&document](const std::string& candidate) {
    const auto& filters = document.filters();
    return std::any_of(filters.begin(), filters.end(),
                       [&candidate](const auto& filter) { return filter->name() == candidate; });
  };
  // With "Bell" and "Bell copy" in the document, copying "Bell" finds the plain candidate taken
  // and n = 2 gives "Bell copy 2". The suffix is not parsed, so copying "Bell copy" starts from
  // "Bell copy copy".
  std::string candidate = name + " copy";
  for (int n = 2; taken(candidate); ++n)
    candidate = name + " copy " + std::to_string(n);
  return candidate;
}

} // namespace

QWidget* FilterPanel::makeChannelRow() {
  // Both channels play one filter chain, so either choice edits the same
  // curves; the row says so rather than pretending otherwise.
  auto* channelRow = new QWidget(this);
  channelRow->setObjectName("channelRow");
  channelRow->setFixedHeight(ChannelRowHeight);
  channelRow->setToolTip(ChannelChoiceTip);
  auto* channels = new QHBoxLayout(channelRow);
  channels->setContentsMargins(4, 0, 0, 0);
  channels->setSpacing(2);
  auto* caption = new QLabel("Edit:", channelRow);
  auto* leftChannel = new QRadioButton("Left", channelRow);
  auto* rightChannel = new QRadioButton("Right", channelRow);
  // Radio buttons with the same parent exclude each other, so no button group is needed. Neither
  // button is connected to anything here.
  leftChannel->setChecked(true);
  // The braced list needs one element type, hence the casts to the common base.
  for (QWidget* part : {static_cast<QWidget*>(caption), static_cast<QWidget*>(leftChannel),
                        static_cast<QWidget*>(rightChannel)}) {
    part->setToolTip(ChannelChoiceTip);
    channels->addWidget(part);
  }
  channels->addStretch(1);
  return channelRow;
}

FilterPanel::FilterPanel(Document& document, const PlotStack::Plots& plots, Dialogs& dialogs,
                         QWidget* parent)
    : QWidget(parent), m_document(document), m_plots(plots), m_dialogs(dialogs) {
  // The order below matters: the list must exist before createContextMenu attaches actions to it,
  // and the document is followed last, when everything a notice touches has been built. The list
  // stays empty until showDocument or a notice fills it.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  column->addWidget(makeChannelRow());

  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setObjectName("filterSplitter");
  m_splitter->setHandleWidth(SplitterHandleWidth);
  m_splitter->setOpaqueResize(true);
  // Neither part can be dragged down to nothing.
  m_splitter->setChildrenCollapsible(false);
  m_list = new FilterList(m_splitter);
  m_list->setObjectName("filterList");
  m_responseView = new ResponseView(m_splitter);
  m_responseView->setObjectName("responseView");
  // QSplitter fits the sizes to the space it has, so 208 and 832 act as one fifth and four fifths
  // until setListHeight gives other sizes.
  m_splitter->setSizes({StartListHeight, StartListHeight * 4});
  // Height gained by the window goes to the response picture; the list keeps its own.
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  column->addWidget(m_splitter, 1);

  createContextMenu();

  // The picture depends on the view's size, so both a resize and a dragged handle draw it again.
  connect(m_responseView, &ResponseView::resized, this, &FilterPanel::redrawResponse);
  connect(m_splitter, &QSplitter::splitterMoved, this, &FilterPanel::redrawResponse);
  connect(m_list, &FilterList::filterChosen, this, &FilterPanel::bindSelectedFilter);
  connect(m_list, &FilterList::checkToggled, this, &FilterPanel::showCheckedCurves);
  connect(m_list, &FilterList::contextMenuRequested, this, &FilterPanel::showContextMenu);
  connect(m_list, &FilterList::nameEdited, this, &FilterPanel::renameFilter);
  connect(m_list, &FilterList::filterDragged, this, &FilterPanel::relocateFilter);
  followDocument();
}

void FilterPanel::followDocument() {
  // The callbacks capture this, so their subscriptions are kept as members of the panel.
  DocumentNotices& notices = m_document.notices();
  m_subscriptions.push_back(notices.filtersChanged.subscribe(
      [this](const FilterListChanged& change) { filtersChanged(change); }));
  // The plots point at the document's own curves, so an edited curve needs no new binding, just a
  // new picture.
  m_subscriptions.push_back(
      notices.curveChanged.subscribe([this](const CurveChanged&) { redrawResponse(); }));
  m_subscriptions.push_back(
      notices.sourceChanged.subscribe([this](const SourceChanged&) { redrawResponse(); }));
  // Two notices frame a replacement: the first drops the pointers into the old filters while these
  // still exist, the second binds the new ones.
  m_subscriptions.push_back(
      notices.replacing.subscribe([this](const DocumentReplacing&) { letGoOfFilters(); }));
  m_subscriptions.push_back(
      notices.replaced.subscribe([this](const DocumentReplaced&) { showDocument(); }));
}

QAction* FilterPanel::addListAction(const QString& text, const QKeySequence& key) {
  // The key acts while the list itself has the focus (not while a name is
  // being typed in it); the menu shows it.
  auto* action = new QAction(text, this);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetShortcut);
  // The same action is later put into the context menu too, so one enabled state and one check
  // mark serve both the key and the menu item.
  m_list->addAction(action);
  return action;
}

void FilterPanel::createListActions() {
  m_duplicateAction = addListAction("Duplicate", QKeySequence(Qt::CTRL | Qt::Key_D));
  m_renameAction = addListAction("Rename", QKeySequence(Qt::Key_F2));
  m_moveUpAction = addListAction("Move Up", QKeySequence(Qt::ALT | Qt::Key_Up));
  m_moveDownAction = addListAction("Move Down", QKeySequence(Qt::ALT | Qt::Key_Down));
  m_muteAction = addListAction("Mute", QKeySequence(Qt::Key_M));
  m_soloAction = addListAction("Solo", QKeySequence(Qt::Key_S));
  // Triggering a checkable action flips its check by itself. The toggle slots ignore that state
  // and read m_listening, after which updateContextMenu sets the check from the marks.
  m_muteAction->setCheckable(true);
  m_soloAction->setCheckable(true);
  // Mute and solo are the listener's keys in the whole window; a text field
  // keeps its letters, a plot its S (smooth).
  for (QAction* listening : {m_muteAction, m_soloAction})
    listening->setShortcutContext(Qt::WindowShortcut);
  connect(m_duplicateAction, &QAction::triggered, this, &FilterPanel::duplicateSelectedFilter);
  connect(m_renameAction, &QAction::triggered, this, &FilterPanel::editSelectedFilterName);
  connect(m_moveUpAction, &QAction::triggered, this, &FilterPanel::moveSelectedFilterUp);
  connect(m_moveDownAction, &QAction::triggered, this, &FilterPanel::moveSelectedFilterDown);
  // Connected to triggered and not to toggled: updateContextMenu calls setChecked on these
  // actions, and that must not toggle the marks again.
  connect(m_muteAction, &QAction::triggered, this, &FilterPanel::toggleSelectedMute);
  connect(m_soloAction, &QAction::triggered, this, &FilterPanel::toggleSelectedSolo);
}

void FilterPanel::createContextMenu() {
  // Comes first because the shared actions are added to the menu further down.
  createListActions();
  m_contextMenu = new QMenu(this);
  m_addFilterAction = m_contextMenu->addAction("Add Filter");
  m_deleteFilterAction = m_contextMenu->addAction("Delete Filter");
  m_colorAction = m_contextMenu->addAction("Color");
  m_typeMenu = m_contextMenu->addMenu("Type");
  m_typeGroup = new QActionGroup(this);
  // The optional policy lets a click take the check off the current type. retypeSelectedFilter
  // then binds the filter again, which puts the check back.
  m_typeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const FilterTypeInfo& info : FilterTypes) {
    if (!info.listed)
      continue;
    QAction* item = m_typeMenu->addAction(info.name);
    item->setCheckable(true);
    item->setObjectName(QString("type") + info.name);
    m_typeGroup->addAction(item);
    // Types that are not listed keep a null entry, which typeAction hands out and
    // updateContextMenu tests for. The slot is the type's value, and retypeSelectedFilter uses the
    // same number as a position in FilterTypes, so that table must stay in the order of the
    // values.
    m_typeActions[static_cast<std::size_t>(info.type)] = item;
  }
  m_colorSwatch = QPixmap(12, 15);
  // A new pixmap has undefined contents, so it is filled before the icon is made;
  // updateContextMenu later paints it in the filter's colour.
  m_colorSwatch.fill(Qt::white);
  m_colorAction->setIcon(QIcon(m_colorSwatch));
  // Add, Delete, Color and Type stay first, in their order; then the
  // names and the order, then the listening aids.
  m_contextMenu->addSeparator();
  m_contextMenu->addAction(m_duplicateAction);
  m_contextMenu->addAction(m_renameAction);
  m_contextMenu->addAction(m_moveUpAction);
  m_contextMenu->addAction(m_moveDownAction);
  m_contextMenu->addSeparator();
  m_contextMenu->addAction(m_muteAction);
  m_contextMenu->addAction(m_soloAction);

  connect(m_addFilterAction, &QAction::triggered, this, &FilterPanel::addFilter);
  connect(m_deleteFilterAction, &QAction::triggered, this, &FilterPanel::deleteSelectedFilter);
  connect(m_colorAction, &QAction::triggered, this, &FilterPanel::recolorSelectedFilter);
  connect(m_typeGroup, &QActionGroup::triggered, this, &FilterPanel::retypeSelectedFilter);
  connect(m_contextMenu, &QMenu::aboutToShow, this, &FilterPanel::updateContextMenu);
}

void FilterPanel::setListHeight(int height) {
  // The response picture gets what is left of the splitter's present height: with 600 in all and a
  // height of 150, the sizes are 150 and 450.
  m_splitter->setSizes({height, m_splitter->height() - height});
}

bool FilterPanel::hasBoundFilter() const {
  // The index is a plain number that can outlast its filter, so it is compared with the document's
  // present count. Commands ask this before they call m_document.filter with it.
  return m_selectedFilter >= 0 && m_selectedFilter < m_document.filterCount();
}

// --- Binding --------------------------------------------------------------------

void FilterPanel::bindSelectedFilter() {
  const int row = m_list->currentRow();
  // Without a usable current row the earlier binding stays as it was.
  if (row < 0 || row >= m_document.filterCount())
    return;
  // Set before the redraw and the menu update below, since both read it.
  m_selectedFilter = row;
  Filter& filter = m_document.filter(row);
  // All three plots get a curve, but a type with two parameters enables just the first two.
  // parameterPlot(k) is plot k + 1 of the stack.
  for (int k = 0; k < 3; ++k) {
    Plot* plot = parameterPlot(k);
    plot->curve = &filter.curve(k);
    plot->setEnabled(k < filter.paramCount());
    plot->invalidate();
  }
  redrawResponse();
  updateContextMenu();
}

void FilterPanel::selectFilter(int index) {
  // Binding is called directly as well, so it happens even if the row is already current;
  // filtersChanged relies on this after a type change.
  m_list->setCurrentRow(index);
  bindSelectedFilter();
}

void FilterPanel::releaseFilterCurves() {
  // As at start: no curve, but the view can still be zoomed and scrolled.
  for (int k = 0; k < 3; ++k) {
    // The bound index is left alone here; filterLeft and showDocument reset it themselves.
    Plot* plot = parameterPlot(k);
    plot->curve = nullptr;
    plot->backCurves.clear();
    plot->setEnabled(true);
    plot->invalidate();
  }
}

void FilterPanel::showCheckedCurves() {
  for (int k = 0; k < 3; ++k)
    parameterPlot(k)->backCurves.clear();
  // The pale curves are raw pointers, so they are rebuilt from nothing rather than patched. With
  // rows 0 and 2 checked, each parameter plot ends up with two, in list order. Stopping at the
  // shorter of list and document keeps both lookups in range.
  for (int j = 0; j < m_list->count() && j < m_document.filterCount(); ++j) {
    if (!m_list->isChecked(j))
      continue;
    for (int k = 0; k < 3; ++k)
      parameterPlot(k)->backCurves.push_back(&m_document.filter(j).curve(k));
  }
  for (int k = 0; k < 3; ++k)
    parameterPlot(k)->invalidate();
}

void FilterPanel::showListeningMarks() {
  const auto& filters = m_document.filters();
  // All rows are rewritten, because whether a filter is audible is worked out from the whole list:
  // a solo on one can change the others.
  for (int j = 0; j < m_list->count() && j < m_document.filterCount(); ++j) {
    const Filter* filter = filters[static_cast<std::size_t>(j)].get();
    const ListeningMark mark = m_listening.mark(filter);
    m_list->setItemListening(j, mark.muted, mark.soloed, !m_listening.isAudible(filter, filters));
  }
  m_list->viewport()->update();
}

void FilterPanel::fillList() {
  // Rows are added in document order, so that a row number is also the filter's index; the other
  // methods depend on this.
  m_list->clear();
  for (const auto& filter : m_document.filters())
    m_list->addFilterItem(QString::fromStdString(filter->name()), filter->color(), filter->type());
}

void FilterPanel::letGoOfFilters() {
  // The old filters still exist at this point. The marks are cleared before the rows are painted,
  // so the rows lose them, and the parked marks go too because their keys are addresses of filters
  // about to vanish.
  releaseFilterCurves();
  m_listening.clear();
  m_parked.clear();
  showListeningMarks();
}

void FilterPanel::showDocument() {
  m_listening.clear();
  m_parked.clear();
  // The old index means nothing in the new document, so it is dropped before the list is refilled.
  m_selectedFilter = -1;
  // The amplitude curve belongs to the document and not to a filter, so it is bound here and
  // bindSelectedFilter leaves it alone.
  Plot* amplitude = m_plots[PlotStack::AmplitudePlot];
  amplitude->curve = &m_document.ampCurve();
  amplitude->backCurves.clear();
  releaseFilterCurves();
  fillList();
  // selectFilter draws the picture itself; an empty document has nothing to select and needs the
  // explicit call.
  if (m_document.filterCount() > 0)
    selectFilter(0);
  else
    redrawResponse();
  amplitude->invalidate();
  m_list->viewport()->update();
  updateContextMenu();
}

// --- Response picture ----------------------------------------------------------

void FilterPanel::redrawResponse() {
  m_responseView->draw(m_document, m_selectedFilter,
                       m_plots[PlotStack::AmplitudePlot]->cursorTime());
}

// --- Context menu ----------------------------------------------------------------

void FilterPanel::showContextMenu(int row, const QPoint& globalPos) {
  // The row just tells whether an item was hit. Binding takes the list's current row, so the list
  // must have made the item current before it asks for the menu. A click beside the items keeps
  // the present binding.
  if (row >= 0)
    bindSelectedFilter();
  m_contextMenu->popup(globalPos);
}

void FilterPanel::updateContextMenu() {
  // The list is checked as well as the document, since the two can differ in length while a change
  // is being followed.
  const bool bound = hasBoundFilter() && m_selectedFilter < m_list->count();
  ListeningMark mark;
  if (bound) {
    const Filter& filter = m_document.filter(m_selectedFilter);
    m_colorSwatch.fill(colorToQColor(filter.color()));
    // The icon shares the pixmap's old contents, so refilling the swatch alone would not show in
    // the menu.
    m_colorAction->setIcon(QIcon(m_colorSwatch));
    if (QAction* item = typeAction(filter.type()))
      item->setChecked(true);
    mark = m_listening.mark(&filter);
  } else {
    for (QAction* item : m_typeGroup->actions())
      item->setChecked(false);
  }
  // A disabled action does not answer its key either, so this has to run after changes of binding
  // and not just when the menu opens.
  for (QAction* item : {m_deleteFilterAction, m_colorAction, m_duplicateAction, m_renameAction,
                        m_muteAction, m_soloAction})
    item->setEnabled(bound);
  m_typeMenu->setEnabled(bound);
  // Of three filters, the one at 0 can move down but not up; the one at 2 cannot move down, as 2 +
  // 1 is not below 3.
  m_moveUpAction->setEnabled(bound && m_selectedFilter > 0);
  m_moveDownAction->setEnabled(bound && m_selectedFilter + 1 < m_document.filterCount());
  m_muteAction->setChecked(mark.muted);
  m_soloAction->setChecked(mark.soloed);
  m_addFilterAction->setEnabled(true);
}

// --- Following the filter list -----------------------------------------------------

void FilterPanel::filtersChanged(const FilterListChanged& change) {
  using Kind = FilterListChanged::Kind;
  const int index = change.index;
  // The first three kinds change the rows and finish in their own methods. The others relabel one
  // row and go on to the code after the switch, which binds the changed filter even if another was
  // bound.
  switch (change.kind) {
  case Kind::Added:
    filterJoined(index, *change.filter);
    return;
  case Kind::Removed:
    filterLeft(index, change.filter);
    return;
  case Kind::Moved:
    filterMoved(change.formerIndex, index);
    return;
  case Kind::Retyped:
    m_list->setItemType(index, change.filter->type());
    break;
  case Kind::Recoloured:
    m_list->setItemColor(index, change.filter->color());
    break;
  case Kind::Renamed:
    m_list->setItemName(index, QString::fromStdString(change.filter->name()));
    break;
  }
  m_list->viewport()->update();
  // Binding again enables the parameter plots the type has.
  selectFilter(index);
}

void FilterPanel::markNewFilter(const Filter& filter, const ItemMarks& marks) {
  // Has to be called before the filter is inserted, because filterJoined looks the address up when
  // the notice arrives and otherwise uses default marks.
  m_parked[&filter] = marks;
}

void FilterPanel::filterJoined(int index, const Filter& filter) {
  const auto parked = m_parked.find(&filter);
  ItemMarks marks;
  if (parked != m_parked.end()) {
    // Copied out first, since erasing invalidates the iterator.
    marks = parked->second;
    m_parked.erase(parked);
  }
  m_listening.setMark(&filter, marks.mark);
  m_list->insertFilterItem(index, QString::fromStdString(filter.name()), filter.color(),
                           filter.type());
  m_list->setChecked(index, marks.checked);
  // An added filter comes with bind false, a duplicate or a restored one with true. In the unbound
  // case the index follows its filter: if 2 is bound and a filter joins at 1, the bound one is now
  // 3. An index of -1 is below any position and stays.
  if (marks.bind) {
    selectFilter(index);
  } else {
    // Selection, plots and response picture stay with the filter bound.
    if (m_selectedFilter >= index)
      ++m_selectedFilter;
    m_list->viewport()->update();
    updateContextMenu();
  }
  showCheckedCurves();
  showListeningMarks();
}

// Parks the row's marks with bind set, so that a filter put back is bound again, then removes the
// row and binds what was bound before, if that is still there.
void FilterPanel::filterLeft(int index, const Filter* filter) {
  // The marks stay with the filter, which its taker may put back; none is
  // left in the listening marks for a filter that may be destroyed.
  m_parked[filter] = {m_list->isChecked(index), m_listening.take(filter), true};
  // Another bound filter stays bound (undoing an Add while it is selected);
  // after the bound one goes, none is.
  int kept = m_selectedFilter == index ? -1 : m_selectedFilter;
  // With 3 bound and 1 removed, the bound filter is now at 2; if 3 itself is removed, kept is -1
  // and nothing is bound.
  if (kept > index)
    --kept;
  // Plots may still point at the departing filter's curves, as the bound curve or as pale ones.
  // This clears them all, so showCheckedCurves below must put back those of the remaining filters.
  releaseFilterCurves();
  m_selectedFilter = -1;
  // takeItem hands the item over to the caller, who must delete it.
  delete m_list->takeItem(index);
  m_list->setCurrentRow(-1);
  m_list->clearSelection();
  if (kept >= 0)
    selectFilter(kept);
  showCheckedCurves();
  showListeningMarks();
  redrawResponse();
  updateContextMenu();
}

void FilterPanel::filterMoved(int from, int to) {
  // The item with its marks goes along.
  m_list->moveItem(from, to);
  // The moved filter becomes the bound one, whichever was bound before.
  selectFilter(to);
  showCheckedCurves();
  showListeningMarks();
}

// --- Filter commands --------------------------------------------------------------

void FilterPanel::record(std::shared_ptr<UndoCommand> command) {
  // The callers have already changed the document when they get here.
  m_document.undoManager().recordCommand(std::move(command));
}

void FilterPanel::addFilter() {
  // A new filter joins the list unchecked; selection, plots and response
  // picture stay as they are.
  const int index = m_document.filterCount();
  std::unique_ptr<Filter> made = m_document.makeNewFilter();
  // Empty marks mean unchecked and not bound. They are keyed by the object's address, which stays
  // the same when the pointer is moved into the document.
  markNewFilter(*made, {});
  const Filter& filter = m_document.insertFilter(index, std::move(made));
  record(std::make_shared<FilterPlacement>(m_document, FilterPlacement::Kind::Added, index,
                                           filter.name()));
}

void FilterPanel::deleteSelectedFilter() {
  if (!hasBoundFilter())
    return;
  // Taking the filter resets m_selectedFilter through filterLeft, so the index is saved first.
  const int index = m_selectedFilter;
  std::unique_ptr<Filter> taken = m_document.takeFilter(index);
  // The name is copied before the command receives the filter itself, which it keeps for undo.
  const std::string name = taken->name();
  record(std::make_shared<FilterPlacement>(m_document, FilterPlacement::Kind::Deleted, index, name,
                                           std::move(taken)));
}

void FilterPanel::recolorSelectedFilter() {
  if (!hasBoundFilter())
    return;
  const int index = m_selectedFilter;
  const FilterColors before = colorsOf(m_document.filter(index));
  const std::optional<QColor> chosen =
      m_dialogs.chooseColor(window(), colorToQColor(before.filter));
  if (!chosen)
    return;
  FilterColors after;
  after.filter = qColorToColor(*chosen);
  // Choosing a colour paints the curves alike. The comparison below covers them too, so picking
  // the filter's present colour still counts as a change if a curve had another.
  after.curves.fill(after.filter);
  if (after == before)
    return;
  m_document.setFilterColors(index, after);
  record(std::make_shared<FilterColorChange>(m_document, index, before, after));
}

void FilterPanel::retypeSelectedFilter(QAction* typeAction) {
  const auto found = std::find(m_typeActions.begin(), m_typeActions.end(), typeAction);
  if (found == m_typeActions.end() || !hasBoundFilter())
    return;
  const int index = m_selectedFilter;
  const FilterType type = FilterTypes[static_cast<std::size_t>(found - m_typeActions.begin())].type;
  const FilterType before = m_document.filter(index).type();
  // Choosing the present type takes its check off; binding again restores it, and no undo step is
  // made.
  if (type == before) {
    selectFilter(index);
    return;
  }
  m_document.setFilterType(index, type);
  record(std::make_shared<FilterTypeChange>(m_document, index, before, type));
}

// --- Names and order ----------------------------------------------------------------

void FilterPanel::editSelectedFilterName() {
  if (hasBoundFilter())
    m_list->editName(m_selectedFilter);
}

void FilterPanel::renameFilter(int index, const QString& name) {
  if (index < 0 || index >= m_document.filterCount())
    return;
  const std::string typed = name.trimmed().toStdString();
  const FilterNames before = namesOf(m_document.filter(index));
  // Typing "  Bell " for a filter named "Bell" trims to the same name and leaves no undo step.
  if (typed.empty() || typed == before.filter)
    return;
  const FilterNames after = renamedTo(before, typed);
  m_document.setFilterNames(index, after);
  record(std::make_shared<FilterRename>(m_document, index, before, after));
}

void FilterPanel::duplicateSelectedFilter() {
  if (!hasBoundFilter())
    return;
  const int index = m_selectedFilter + 1;
  // This reference and m_selectedFilter describe the original just until insertFilter, whose
  // notice binds the copy.
  const Filter& original = m_document.filter(m_selectedFilter);
  std::unique_ptr<Filter> copy = cloneFilter(original);
  const FilterNames names = renamedTo(namesOf(*copy), copyName(m_document, original.name()));
  copy->setName(names.filter);
  for (int k = 0; k < 3; ++k)
    copy->curve(k).name = names.curves[k];
  // The copy starts unchecked, takes over the original's mute and solo, and is bound as it joins.
  markNewFilter(*copy, {false, m_listening.mark(&original), true});
  m_document.insertFilter(index, std::move(copy));
  record(std::make_shared<FilterPlacement>(m_document, FilterPlacement::Kind::Duplicated, index,
                                           names.filter));
}

void FilterPanel::relocateFilter(int from, int to) {
  const int count = m_document.filterCount();
  // This check also serves the move keys: Move Up on filter 0 asks for -1 and Move Down on the
  // last asks for count, and both end here.
  if (from < 0 || from >= count || to < 0 || to >= count || from == to)
    return;
  m_document.moveFilter(from, to);
  record(std::make_shared<FilterMove>(m_document, from, to));
}

void FilterPanel::moveSelectedFilterUp() {
  if (hasBoundFilter())
    relocateFilter(m_selectedFilter, m_selectedFilter - 1);
}

void FilterPanel::moveSelectedFilterDown() {
  if (hasBoundFilter())
    relocateFilter(m_selectedFilter, m_selectedFilter + 1);
}

// --- Mute and solo --------------------------------------------------------------------

void FilterPanel::setSelectedMark(void (Listening::*set)(const Filter*, bool), bool on) {
  (m_listening.*set)(&m_document.filter(m_selectedFilter), on);
  // The callers have made sure a filter is bound. The marks are not part of the document, so no
  // undo step is recorded and the rows, menu and listeners are told from here.
  showListeningMarks();
  updateContextMenu();
  emit listeningChanged();
}

void FilterPanel::toggleSelectedMute() {
  if (hasBoundFilter())
    setSelectedMark(&Listening::setMuted,
                    !m_listening.mark(&m_document.filter(m_selectedFilter)).muted);
}

void FilterPanel::toggleSelectedSolo() {
  if (hasBoundFilter())
    setSelectedMark(&Listening::setSoloed,
                    !m_listening.mark(&m_document.filter(m_selectedFilter)).soloed);
}

} // namespace quellora
