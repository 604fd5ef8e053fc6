// The filter list's handlers: check marks, the context menu, adding,
// deleting, recolouring and retyping filters.

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "app/dpFilterList.h"
#include "app/dpMainWindow.h"
#include "doc/dpDocument.h"
#include "plot/dpPlot.h"

namespace {

const char* const TypeCaptions[8] = {"None",  "LowPass", "HighPass", "BandPass",
                                     "Notch", "Peak",    "LowShelf", "HighShelf"};

} // namespace

void TForm1::CreateFilterMenu() {
  PopupMenu1 = new QMenu(this);
  AddFilter1 = PopupMenu1->addAction("Add Filter");
  DeleteFilter1 = PopupMenu1->addAction("Delete Filter");
  Color1 = PopupMenu1->addAction("Color");
  TypeMenu = PopupMenu1->addMenu("Type");
  FTypeGroup = new QActionGroup(this);
  FTypeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int I = 0; I < 8; ++I) {
    QAction* Item = TypeMenu->addAction(TypeCaptions[I]);
    Item->setCheckable(true);
    Item->setObjectName(QString("FTyp%1").arg(I));
    FTypeGroup->addAction(Item);
    TypeItems[I] = Item;
  }
  connect(AddFilter1, &QAction::triggered, this, &TForm1::AddFilter1Click);
  connect(DeleteFilter1, &QAction::triggered, this, &TForm1::DeleteFilter1Click);
  connect(Color1, &QAction::triggered, this, &TForm1::Color1Click);
  connect(FTypeGroup, &QActionGroup::triggered, this, &TForm1::FilterTypeClick);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
}

void TForm1::CheckListBox1ClickCheck() {
  for (int K = 1; K <= 3; ++K)
    Plots[K]->BackCurves.clear();
  for (int J = 0; J < CheckListBox1->count() && J < FDocument->FilterCount(); ++J) {
    if (!CheckListBox1->IsChecked(J))
      continue;
    for (int K = 1; K <= 3; ++K)
      Plots[K]->BackCurves.push_back(&FDocument->Filter(J).Curve(K - 1));
  }
  for (int K = 1; K <= 3; ++K)
    Plots[K]->Invalidate();
}

void TForm1::CheckListBox1ContextPopup(int Row, const QPoint& GlobalPos) {
  if (Row >= 0)
    CheckListBox1Click();
  PopupMenu1->popup(GlobalPos);
}

void TForm1::PopupMenu1Popup() {
  const bool Bound = SelectedFilter >= 0 && SelectedFilter < CheckListBox1->count() &&
                     SelectedFilter < FDocument->FilterCount();
  if (Bound) {
    const TdFilter& Filter = FDocument->Filter(SelectedFilter);
    ColorSwatch.fill(ColorToQColor(Filter.Color()));
    Color1->setIcon(QIcon(ColorSwatch));
    if (Filter.Type() <= ft_HighShelf)
      TypeItems[Filter.Type()]->setChecked(true);
  } else {
    for (QAction* Item : TypeItems)
      Item->setChecked(false);
  }
  DeleteFilter1->setEnabled(Bound);
  Color1->setEnabled(Bound);
  TypeMenu->setEnabled(Bound);
  AddFilter1->setEnabled(true);
}

void TForm1::AddFilter1Click() {
  const int Index = FDocument->AddFilter();
  const TdFilter& Filter = FDocument->Filter(Index);
  CheckListBox1->AddItem(QString::fromStdString(Filter.Name()), Filter.Color(), Filter.Type());
  SetModified(true);
}

void TForm1::DeleteFilter1Click() {
  if (SelectedFilter < 0 || SelectedFilter >= FDocument->FilterCount())
    return;
  const int Doomed = SelectedFilter;
  // Playback stops and the plots let go of every filter curve before the
  // filter goes; the document drops the curves' records from the history.
  StopPlayback();
  UnbindFilterCurves();
  FDocument->DeleteFilter(Doomed);
  SelectedFilter = -1;
  delete CheckListBox1->takeItem(Doomed);
  CheckListBox1->setCurrentRow(-1);
  CheckListBox1->clearSelection();
  CheckListBox1ClickCheck();
  CheckListBox1->viewport()->update();
  FixMenu_UNDO();
  SetModified(true);
}

void TForm1::Color1Click() {
  if (SelectedFilter < 0 || SelectedFilter >= FDocument->FilterCount())
    return;
  const std::int32_t Old = FDocument->Filter(SelectedFilter).Color();
  const std::optional<QColor> Chosen = FDialogs->ChooseColor(this, ColorToQColor(Old));
  if (!Chosen)
    return;
  const std::int32_t Color = QColorToColor(*Chosen);
  FDocument->SetFilterColor(SelectedFilter, Color);
  CheckListBox1->SetItemColor(SelectedFilter, Color);
  for (int K = 1; K <= 3; ++K)
    Plots[K]->Invalidate();
  CheckListBox1->viewport()->update();
  if (Color != Old)
    SetModified(true);
}

void TForm1::FilterTypeClick(QAction* Sender) {
  const auto Found = std::find(TypeItems.begin(), TypeItems.end(), Sender);
  if (Found == TypeItems.end())
    return;
  if (SelectedFilter < 0 || SelectedFilter >= FDocument->FilterCount())
    return;
  const auto Type = static_cast<TdFilterType>(Found - TypeItems.begin());
  const bool Changed = FDocument->Filter(SelectedFilter).Type() != Type;
  FDocument->SetFilterType(SelectedFilter, Type);
  CheckListBox1->SetItemType(SelectedFilter, Type);
  CheckListBox1->viewport()->update();
  CheckListBox1->setCurrentRow(SelectedFilter);
  CheckListBox1Click();
  if (Changed)
    SetModified(true);
}
