#pragma once
// The frequency-response picture under the filter list: the magnitude
// response of the whole document at the cursor time, 20 Hz at the bottom to
// 20 kHz at the top on a logarithmic scale, one grey bar per pixel row whose
// length is the summed gain, the selected filter alone as a coloured line and
// labelled octave lines.

#include <QString>
#include <QWidget>

#include "plot/dpMemBmp.h"

class TdDocument;

// Draws the picture into Surface (its whole size). Seeks every filter of the
// document and its amplitude filter to Time through evaluation cursor 0.
// SelectedFilter is an index into the document's filters, -1 for none.
void DrawResponse(TdMemBmp& Surface, TdDocument& Document, int SelectedFilter, double Time);

// Row of frequency F in a picture H pixels high (20 kHz is row 0).
int ResponseRow(double F, int H);
// Frequency of the row H - S (S = 1 is the bottom row).
double ResponseFrequency(int S, int H);
// An octave line's label: at most two decimals, trailing zeros dropped.
QString OctaveLabel(double F);

// The control that shows the picture; DrawFR draws into its surface.
class TResponseView : public QWidget {
  Q_OBJECT
public:
  explicit TResponseView(QWidget* Parent = nullptr);

  // Redraws the picture at the control's present size.
  void Draw(TdDocument& Document, int SelectedFilter, double Time);
  const TdMemBmp& Surface() const { return FSurface; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TdMemBmp FSurface;
};
