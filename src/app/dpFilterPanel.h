#pragma once
// The right-hand panel of the window: the filter list with its context menu
// (add, delete, recolour, retype) and the frequency-response picture below
// it. The panel keeps which filter is bound to the parameter plots (the
// frequency, bandwidth and gain plots show its three curves) and which
// filters' curves the check marks draw pale behind them.

#include <QPixmap>
#include <QWidget>
#include <array>
#include <memory>

#include "app/dpPlotStack.h"
#include "synth/dpFilter.h"

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;

namespace quellora {

class Dialogs;
class FilterList;
class TdUndoCommand;
class ResponseView;
class TdDocument;
struct FilterColors;

class FilterPanel : public QWidget {
  Q_OBJECT

public:
  // The document, the plots and the dialogs outlive the panel.
  FilterPanel(TdDocument& document, const PlotStack::Plots& plots, Dialogs& dialogs,
              QWidget* parent = nullptr);

  FilterList* filterList() const { return m_list; }
  ResponseView* responseView() const { return m_responseView; }
  QMenu* contextMenu() const { return m_contextMenu; }
  QAction* addFilterAction() const { return m_addFilterAction; }
  QAction* deleteFilterAction() const { return m_deleteFilterAction; }
  QAction* colorAction() const { return m_colorAction; }
  QMenu* typeMenu() const { return m_typeMenu; }
  // The "Type" item of filter type 0..7.
  QAction* typeAction(int type) const { return m_typeActions[type]; }
  // The picture of the "Color" item: the bound filter's colour.
  const QPixmap& colorSwatch() const { return m_colorSwatch; }
  // Index of the filter bound to the parameter plots, -1 for none.
  int selectedFilter() const { return m_selectedFilter; }

  // Gives the list its height in the panel before the window is shown.
  void setListHeight(int height);

  // The steps of the filter commands and of their Undo and Redo; nothing is
  // recorded here.
  struct TakenFilter {
    std::unique_ptr<TdFilter> filter;
    bool checked = false;
  };
  // Puts the filter at index with its check mark and binds it.
  void insertFilter(int index, std::unique_ptr<TdFilter> filter, bool checked);
  // Takes the filter at index out of the list and the document. Another
  // bound filter stays bound; when the bound one goes, none is bound.
  TakenFilter takeFilter(int index);
  // Retypes or recolours the filter at index and binds it.
  void applyFilterType(int index, TdFilterType type);
  void applyFilterColors(int index, const FilterColors& colors);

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
  // Enables the context menu's items for the bound filter and marks its type.
  void updateContextMenu();

signals:
  // A filter was added, deleted, recoloured or retyped, or such a change was
  // undone or redone. A playback must let go of a filter taken out of the
  // list here, before its holder may destroy it.
  void filtersEdited();

private:
  void createContextMenu();
  void showContextMenu(int row, const QPoint& globalPos);
  // The checked filters' curves are drawn pale behind the parameter plots'.
  void showCheckedCurves();
  void fillList();
  bool hasBoundFilter() const;
  void addListItem(int index, const TdFilter& filter, bool checked);
  void record(std::shared_ptr<TdUndoCommand> command);
  TdPlot* parameterPlot(int parameter) const { return m_plots[parameter + 1]; }

  TdDocument& m_document;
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
  std::array<QAction*, 8> m_typeActions{};
  QPixmap m_colorSwatch;
  int m_selectedFilter = -1;
};

} // namespace quellora
