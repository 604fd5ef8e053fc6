// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReferencePage.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quellora {

namespace {

// Builds the help page from static tables of input and action texts. referenceText() turns each
// table into an HTML section through table() and joins them under one heading; the dialog sets
// that HTML in a text browser once, when it is constructed. The rows are plain text with no link
// to the code that handles the input, so a changed gesture or shortcut has to be changed here by
// hand as well.
constexpr int PageWidth = 620;
constexpr int PageHeight = 640;

// Both texts are UTF-8 and plain, not HTML: table() escapes them, so markup written in an entry
// would show up literally.
struct Entry {
  const char* input;
  const char* action;
};

// Rows appear on the page in array order. Neighbouring string literals without a comma join into
// one text, so a long action can span several source lines; a comma there would begin a new field
// instead.
const Entry MouseEntries[] = {
    {"Left press on a node or handle end",
     "picks it; dragging moves it (node times snap to 0.05 s)"},
    {"Left press on a handle's line", "dragging turns the handle and keeps its length on screen"},
    {"Left press on the curve between two nodes", "selects both; dragging moves them together"},
    {"Ctrl+left press on a node", "adds it to the selection, or takes it out"},
    {"Shift+left press on a node", "selects the range from the last picked node"},
    {"Left drag on empty space", "a rubber band; the nodes inside are selected on release "
                                 "(with Ctrl or Shift added to the selection)"},
    {"Double click on a node or handle", "toggles the node between smooth and corner"},
    {"Double click on the curve", "toggles the left node of that segment"},
    {"Double click on empty space", "enlarges the plot; another one restores equal heights"},
    {"Ctrl+click on empty space", "adds a smooth node there"},
    {"Alt+double click on the curve", "adds a node on the curve there"},
    {"Alt+double click on a node", "opens the node inspector"},
    {"Right drag", "pans the view (with Ctrl the time axis only)"},
    {"Wheel", "zooms in or out about the point last under the pointer"},
    {"Shift+wheel, Ctrl+wheel", "zoom the value axis only, the time axis only"},
    {"Left press or drag above the plot area", "moves the time cursor (and the playing position)"},
    {"Shift+left drag above the plot area",
     "sets the loop region, shaded across the plots, and turns Loop on"},
};

// These act in the plot that has the focus. S therefore stands here with another meaning than in
// the filter list's table, and the two rows have to agree on where each applies.
const Entry KeyEntries[] = {
    {", (comma)  . (period)", "previous, next node becomes the active one"},
    {"` (the key left of 1)", "cycles node, outgoing handle, incoming handle"},
    {"Arrow keys", "move the selected nodes or the active handle by a grid step or a pixel; "
                   "with Ctrl ten times as far; a run of moves is one undo step"},
    {"Insert", "inserts a smooth node at the pointer (in the plot under the pointer)"},
    {"Delete", "deletes the selected nodes"},
    {"Enter", "opens the node inspector: time, value and handles of the active node typed in "
              "with units, for every selected node (+3 dB changes each by 3 dB)"},
    {"S", "toggles smooth for the active node"},
    {"Ctrl+A", "selects every node"},
    {"Ctrl+C", "copies the selected nodes"},
    {"Ctrl+V", "pastes nodes at the pointer's time"},
    {"Space", "starts or stops playback wherever the focus is, except while a name or a number is "
              "typed"},
};

// The M and S rows name the places where the key doesn't act, as both work beyond the list itself.
// The quotes around "as heard" are escaped here for C++ and again for HTML in table().
const Entry ListEntries[] = {
    {"Left drag on a filter", "moves it in the list; the chain plays the list's order"},
    {"Alt+Up, Alt+Down", "move the selected filter up or down"},
    {"F2", "renames the selected filter (Enter keeps the name, Escape drops it)"},
    {"Ctrl+D", "duplicates the selected filter with copies of its curves"},
    {"M", "mutes the selected filter (it passes the sound unchanged), or unmutes it; from "
          "anywhere in the window but a text field"},
    {"S", "solos the selected filter (while any is soloed, only the soloed ones act), or "
          "unsolos it; mute and solo are not saved and exports ignore them unless made "
          "\"as heard\"; from anywhere in the window but a text field or a plot (there S smooths)"},
};

// One row may hold several shortcuts, with the actions listed in the same order: in the first,
// Ctrl+O is the second key and Open the second action.
const Entry WindowEntries[] = {
    {"Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S", "New, Open, Save, Save As"},
    {"Ctrl+Z, Ctrl+Shift+Z", "Undo, Redo"},
    {"Ctrl+L", "Lock graphs: the four plots share their time axis"},
    {"F", "Fit: the plots show the whole document and the range of their curves"},
    {"Home, End", "the time cursor to the document's start, to its last node"},
    {"I, O", "the loop region's start, its end at the time cursor (Playback menu: Loop, "
             "Clear Loop)"},
    {"H", "Hold: while playing, the moment under the playing position stands still and the "
          "noise goes on through the filters as they stand there, to tune a filter by ear; H "
          "again lets the time go on (Playback menu)"},
    {"Ctrl+Q", "Quit"},
    {"F1", "this page"},
};

// Taking the array by reference lets the compiler deduce N, so a row added to a table needs no
// count changed. A mere pointer to entries wouldn't match this parameter.
template <std::size_t N> QString table(const char* title, const Entry (&entries)[N]) {
  // The title goes in unescaped, unlike the entries, so it has to be valid HTML as written.
  QString html = QString("<h3>%1</h3><table cellspacing=0 cellpadding=3>").arg(title);
  // Both texts go into a single arg() call, which fills the two places in one pass. With two
  // chained calls, a "%2" inside the first text would be taken for a place to fill.
  for (const Entry& entry : entries)
    html += QString("<tr><td valign=top><b>%1</b></td><td>%2</td></tr>")
                .arg(QString::fromUtf8(entry.input).toHtmlEscaped(),
                     QString::fromUtf8(entry.action).toHtmlEscaped());
  return html + "</table>";
}

} // namespace

QString referenceText() {
  // The literals up to the first plus sign are one string; adding the QString from table() makes
  // the rest QString concatenation. The order of the calls is the order of the sections on the
  // page.
  return "<h2>Keyboard and mouse</h2>"
         "<p>Each plot edits the curve it shows: the amplitude, or the frequency, bandwidth or "
         "gain of the filter selected in the list. Keys act in the plot that has the focus; a "
         "click or the wheel gives a plot the focus.</p>" +
         table("Mouse in a plot", MouseEntries) + table("Keys in a plot", KeyEntries) +
         table("Filter list", ListEntries) + table("Window", WindowEntries);
}

ReferencePage::ReferencePage(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Keyboard and Mouse Reference");
  // Only the size at first; the layout below lets the browser grow and shrink with the dialog.
  resize(PageWidth, PageHeight);
  // The dialog is the parent and deletes the browser, so the pointer that browser() hands out is
  // good only as long as the dialog lives.
  m_browser = new QTextBrowser(this);
  m_browser->setHtml(referenceText());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A Close button has the reject role, so pressing it emits rejected() and not accepted();
  // without this connection it would do nothing.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Constructed with the dialog as its parent, the layout installs itself there. Widgets stand
  // from top to bottom in the order added, which puts the button below the text.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_browser);
  layout->addWidget(buttons);
}

} // namespace quellora
