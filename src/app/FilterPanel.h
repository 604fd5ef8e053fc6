// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The right-hand panel of the window: the filter list with its context menu
// (add, duplicate, delete, rename, move, recolour, retype, mute and solo) and
// the frequency-response picture below it. The panel keeps which filter is
// bound to the parameter plots (the frequency, bandwidth and gain plots show
// its three curves), which filters' curves the check marks draw pale behind
// them, and which filters are muted or soloed.

#include <QPixmap>
#include <QWidget>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/Listening.h"
#include "app/PlotStack.h"
#include "doc/Subscribers.h"
#include "synth/Filter.h"

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;

namespace quellora {

class Dialogs;
class FilterList;
class UndoCommand;
class ResponseView;
class Document;
struct FilterListChanged;

class FilterPanel : public QWidget {
  Q_OBJECT

public:
  // The document, the plots and the dialogs outlive the panel. The panel
  // follows the document's notices: its list, check marks, plots and
  // response picture keep in step with whatever changed the document (a
  // command, its Undo or Redo, New or Open).
  FilterPanel(Document& document, const PlotStack::Plots& plots, Dialogs& dialogs,
              QWidget* parent = nullptr);

  FilterList* filterList() const { return m_list; }
  ResponseView* responseView() const { return m_responseView; }
  QMenu* contextMenu() const { return m_contextMenu; }
  QAction* addFilterAction() const { return m_addFilterAction; }
  QAction* deleteFilterAction() const { return m_deleteFilterAction; }
  QAction* colorAction() const { return m_colorAction; }
  QMenu* typeMenu() const { return m_typeMenu; }
  // The items that also answer keys while the list has the focus: Mute (M),
  // Solo (S), Rename (F2), Duplicate (Ctrl+D), Move Up and Move Down
  // (Alt+Up, Alt+Down).
  QAction* muteAction() const { return m_muteAction; }
  QAction* soloAction() const { return m_soloAction; }
  QAction* renameAction() const { return m_renameAction; }
  QAction* duplicateAction() const { return m_duplicateAction; }
  QAction* moveUpAction() const { return m_moveUpAction; }
  QAction* moveDownAction() const { return m_moveDownAction; }
  // Which filters are muted and soloed.
  const Listening& listening() const { return m_listening; }
  // The "Type" item of a listed filter type; nullptr for the others.
  QAction* typeAction(FilterType type) const {
    return isFilterType(type) ? m_typeActions[static_cast<std::size_t>(type)] : nullptr;
  }
  // The picture of the "Color" item: the bound filter's colour.
  const QPixmap& colorSwatch() const { return m_colorSwatch; }
  // Index of the filter bound to the parameter plots, -1 for none.
  int selectedFilter() const { return m_selectedFilter; }

  // Gives the list its height in the panel before the window is shown.
  void setListHeight(int height);

public slots:
  // Binds the list's current item: its curves go to the parameter plots,
  // which take input as far as the filter type has parameters.
  void bindSelectedFilter();
  // Makes the filter the list's current item and binds it.
  void selectFilter(int index);
  // The parameter plots show no filter's curve, none pale, and take input
  // as at start.
  void releaseFilterCurves();
  // Shows the document's filters after it was replaced (New, Open), the
  // first one bound.
  void showDocument();
  // Draws the response picture of the document at the amplitude plot's
  // cursor time.
  void redrawResponse();

  void addFilter();
  void deleteSelectedFilter();
  void recolorSelectedFilter();
  void retypeSelectedFilter(QAction* typeAction);
  // Opens the bound filter's name for typing in the list.
  void editSelectedFilterName();
  // Renames the filter at index; an empty name or the same one changes
  // nothing.
  void renameFilter(int index, const QString& name);
  // Puts a copy of the bound filter, with copies of its curves and its
  // marks, right after it and binds the copy.
  void duplicateSelectedFilter();
  void moveSelectedFilterUp();
  void moveSelectedFilterDown();
  // Moves the filter at from to the place to, as one step of the history.
  void relocateFilter(int from, int to);
  void toggleSelectedMute();
  void toggleSelectedSolo();
  // Enables the context menu's items (and so their keys) for the bound
  // filter, and marks its type, mute and solo.
  void updateContextMenu();

signals:
  // A filter was muted, soloed or let go of either: the filters that act
  // changed.
  void listeningChanged();

private:
  // "Left" and "Right" with what they choose.
  QWidget* makeChannelRow();
  // What the panel shows of a filter besides the document's content.
  struct ItemMarks {
    bool checked = false;
    ListeningMark mark;
    bool bind = false; // whether the filter is bound when it joins the list
  };

  void followDocument();
  void filtersChanged(const FilterListChanged& change);
  void filterJoined(int index, const Filter& filter);
  void filterLeft(int index, const Filter* filter);
  void filterMoved(int from, int to);
  // The document is about to replace every filter: nothing may point at them.
  void letGoOfFilters();
  // A filter the panel makes joins the list with these marks.
  void markNewFilter(const Filter& filter, const ItemMarks& marks);
  void createContextMenu();
  void showContextMenu(int row, const QPoint& globalPos);
  // The checked filters' curves are drawn pale behind the parameter plots'.
  void showCheckedCurves();
  // Puts every filter's mute, solo and whether it acts into its item.
  void showListeningMarks();
  void createListActions();
  QAction* addListAction(const QString& text, const QKeySequence& key);
  void setSelectedMark(void (Listening::*set)(const Filter*, bool), bool on);
  void fillList();
  bool hasBoundFilter() const;
  void record(std::shared_ptr<UndoCommand> command);
  Plot* parameterPlot(int parameter) const { return m_plots[parameter + 1]; }

  Document& m_document;
  PlotStack::Plots m_plots;
  Dialogs& m_dialogs;
  FilterList* m_list = nullptr;
  ResponseView* m_responseView = nullptr;
  QSplitter* m_splitter = nullptr;
  QMenu* m_contextMenu = nullptr;
  QAction* m_addFilterAction = nullptr;
  QAction* m_deleteFilterAction = nullptr;
  QAction* m_colorAction = nullptr;
  QMenu* m_typeMenu = nullptr;
  QActionGroup* m_typeGroup = nullptr;
  std::array<QAction*, FilterTypes.size()> m_typeActions{}; // indexed by the type's value
  QAction* m_muteAction = nullptr;
  QAction* m_soloAction = nullptr;
  QAction* m_renameAction = nullptr;
  QAction* m_duplicateAction = nullptr;
  QAction* m_moveUpAction = nullptr;
  QAction* m_moveDownAction = nullptr;
  Listening m_listening;
  // The marks of filters out of the list (deleted, an Add undone), kept by
  // the filter object: the command holding such a filter puts the same
  // object back, which then gets its marks again. A filter the panel makes
  // is entered before it joins, which also replaces what a destroyed filter
  // at the same address left.
  std::unordered_map<const Filter*, ItemMarks> m_parked;
  QPixmap m_colorSwatch;
  int m_selectedFilter = -1;
  std::vector<Subscription> m_subscriptions;
};

} // namespace quellora
