// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frequency-response picture under the filter list: the magnitude
// response of the whole document at the cursor time, 20 Hz at the bottom to
// 20 kHz at the top on a logarithmic scale, one grey bar per pixel row whose
// length is the summed gain, the selected filter alone as a coloured line,
// grid lines at round frequencies and labels of frequency and level.

#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "plot/MemBmp.h"

namespace quellora {

class Document;

// Draws the picture into Surface (its whole size) from the response of the
// document's filters and amplitude at Time (chainResponseAt: the curves read
// through readers of its own, no filter touched, so it may be drawn while a
// playback or an export renders). selectedFilter is an index into the
// document's filters, -1 for none.
void drawResponse(MemBmp& surface, const Document& document, int selectedFilter, double time);

// Row of frequency F in a picture H pixels high (20 kHz is row 0).
int responseRow(double f, int h);
// Frequency of the row H - S (S = 1 is the bottom row).
double responseFrequency(int s, int h);
// A grid line's label: the frequency in Hz, in thousands with "k" from
// 1 kHz on, at most two decimals, trailing zeros dropped ("50", "1k", "20k").
QString frequencyLabel(double f);
// A label of the level axis: "0 dB" in the middle, "+60", "-60" either side.
QString decibelLabel(double db);

// A label of the picture and the pixels it covers, a level's tick included.
struct ResponseLabel {
  QString text;
  QRect box;
  int tick = -1; // column of a level's tick at the bottom edge; -1 none
  // The pixels of the text alone, which the selected filter's line leaves
  // alone.
  QRect textBox() const;
};
// The labels of a picture W x H with filters: the frequencies of the grid
// lines whose rows lie in the picture, along the right edge, and the filters'
// gain in dB along the bottom edge (0 dB in the middle column, 0.5 pixel per
// dB; the amplitude curve shifts the bars at its own 2.5 pixels per dB).
std::vector<ResponseLabel> responseLabels(int w, int h);

// The control that shows the picture, drawn into its surface by draw().
class ResponseView : public QWidget {
  Q_OBJECT
public:
  explicit ResponseView(QWidget* parent = nullptr);

  // Redraws the picture at the control's present size.
  void draw(const Document& document, int selectedFilter, double time);
  const MemBmp& surface() const { return m_surface; }

signals:
  // The control has a new size; the picture must be drawn again to fill it.
  void resized();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  MemBmp m_surface;
};

} // namespace quellora
