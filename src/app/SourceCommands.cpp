// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SourceCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

// Builds the Sound menu and turns its choices of source colour and stereo width into undoable
// changes of the document. A choice goes through changeSource, which sets the document's source
// and then records the old and new values as one command. The width dialog differs while it is
// open: each movement sets the document directly as a preview, and only its closing decides
// whether a step is recorded. The checked colour is read back from the document whenever its
// notices report a changed source or a replaced document, so undo and redo need no menu code of
// their own.
constexpr SourceColor Colors[3] = {SourceColor::White, SourceColor::Pink, SourceColor::Brown};
constexpr const char* ColorCaptions[3] = {"&White", "&Pink", "&Brown"};

std::string sourceText(const NoiseSource& source) {
  return std::string(sourceColorName(source.color)) + ' ' + floatText(source.width);
}

} // namespace

// --- SourceChange -------------------------------------------------------------------

SourceChange::SourceChange(Document& document, const NoiseSource& before, const NoiseSource& after)
    : m_document(document), m_before(before), m_after(after) {}

// Undo and redo set the source directly, not through changeSource, which would record a further
// step while the history is being walked.
void SourceChange::undo() {
  m_document.setSource(m_before);
}

void SourceChange::redo() {
  m_document.setSource(m_after);
}

std::string SourceChange::text() const {
  return "Source\t" + sourceText(m_before) + '\t' + sourceText(m_after);
}

// --- StereoWidthDialog --------------------------------------------------------------

StereoWidthDialog::StereoWidthDialog(double width, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Stereo Width");
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setRange(0, 100);
  m_slider->setPageStep(10);
  m_spinBox = new QSpinBox(this);
  m_spinBox->setRange(0, 100);
  m_spinBox->setSuffix(" %");
  // Rounded, not truncated: 0.29 * 100 comes out just below 29 in floating point, and a plain cast
  // would show 28.
  const int percent = static_cast<int>(std::lround(width * 100.0));
  m_slider->setValue(percent);
  m_spinBox->setValue(percent);
  // The two controls drive each other without looping, because setValue emits valueChanged only
  // when the value really changes.
  connect(m_slider, &QSlider::valueChanged, m_spinBox, &QSpinBox::setValue);
  connect(m_spinBox, &QSpinBox::valueChanged, m_slider, &QSlider::setValue);
  // Connected after the first values are set, so opening the dialog reports no change. A slider
  // move arrives here through the spin box, so listening to the spin box alone covers both
  // controls.
  connect(m_spinBox, &QSpinBox::valueChanged, this, [this] { emit widthChanged(this->width()); });

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Identical", this));
  row->addWidget(m_slider, 1);
  row->addWidget(new QLabel("Independent", this));
  row->addWidget(m_spinBox);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("How far the left and right channels differ:", this));
  layout->addLayout(row);
  layout->addWidget(buttons);
}

// Hides QWidget::width(), the width in pixels; through a QWidget pointer the pixel width is what a
// caller gets. The spin box holds whole percents, so 35 gives 0.35.
double StereoWidthDialog::width() const {
  return m_spinBox->value() / 100.0;
}

// --- SourceController ---------------------------------------------------------------

SourceController::SourceController(Document& document, QWidget* window)
    : QObject(window), m_document(document), m_window(window) {
  // The menu comes first: showDocumentSource checks one of the actions created here and does
  // nothing while they are null.
  createMenu();
  showDocumentSource();
  DocumentNotices& notices = m_document.notices();
  m_sourceFollowed = notices.sourceChanged.subscribe([this](const auto&) { showDocumentSource(); });
  m_replacedFollowed = notices.replaced.subscribe([this](const auto&) { showDocumentSource(); });
}

void SourceController::createMenu() {
  m_menu = new QMenu("&Sound", m_window);
  m_menu->setObjectName("soundMenu");
  QMenu* colors = m_menu->addMenu("&Source");
  colors->setObjectName("sourceMenu");
  m_colorGroup = new QActionGroup(this);
  m_colorGroup->setExclusive(true);
  for (int k = 0; k < 3; ++k) {
    QAction* action = colors->addAction(ColorCaptions[k]);
    action->setCheckable(true);
    m_colorGroup->addAction(action);
    const SourceColor color = Colors[k];
    // triggered fires when the user picks the action, not on setChecked, so showDocumentSource can
    // move the check mark without causing a change. The width is read at the moment of the click
    // and so stays as it is then.
    connect(action, &QAction::triggered, this, [this, color] {
      changeSource({color, m_document.source().width});
    });
    // Same index as in Colors, which colorAction relies on to find the action of a colour.
    m_colorActions[k] = action;
  }
  m_widthAction = m_menu->addAction("Stereo &Width...");
  connect(m_widthAction, &QAction::triggered, this, &SourceController::editWidth);
}

QAction* SourceController::colorAction(SourceColor color) const {
  for (int k = 0; k < 3; ++k)
    if (Colors[k] == color)
      return m_colorActions[k];
  return nullptr;
}

void SourceController::changeSource(const NoiseSource& source) {
  // Copied before setSource, since the command needs the old value afterwards.
  const NoiseSource before = m_document.source();
  if (source == before) {
    showDocumentSource();
    return;
  }
  m_document.setSource(source);
  m_document.undoManager().recordCommand(
      std::make_shared<SourceChange>(m_document, before, source));
}

void SourceController::showDocumentSource() {
  if (QAction* action = colorAction(m_document.source().color))
    action->setChecked(true);
}

void SourceController::editWidth() {
  // One dialog at a time: a second request brings the open one to the front, so two previews never
  // compete for the document.
  if (m_widthDialog) {
    m_widthDialog->raise();
    m_widthDialog->activateWindow();
    return;
  }
  const NoiseSource start = m_document.source();
  auto* dialog = new StereoWidthDialog(start.width, m_window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  m_widthDialog = dialog;
  // The preview keeps the document's present colour and records nothing, so dragging the slider
  // does not fill the history.
  connect(dialog, &StereoWidthDialog::widthChanged, this, [this](double width) {
    m_document.setSource({m_document.source().color, width});
  });
  // Cancel takes the preview back; OK makes the whole change one step from
  // the source the dialog started with.
  connect(dialog, &QDialog::finished, this, [this, start, dialog](int result) {
    // Cleared by hand because WA_DeleteOnClose deletes the dialog only later; until then editWidth
    // would raise a dialog that is already closing.
    m_widthDialog.clear();
    if (result != QDialog::Accepted) {
      m_document.setSource(start);
      return;
    }
    const NoiseSource chosen{m_document.source().color, dialog->width()};
    // changeSource compares with the document's present source, which the preview has already
    // moved to the chosen width; without this step it would see no change and record nothing.
    // Opened at 1.0 and dragged to 0.4, the document goes from 0.4 back to 1.0 and then to 0.4
    // again, recorded as one step. The chosen value is read first, since its colour comes from the
    // document.
    m_document.setSource(start);
    changeSource(chosen);
  });
  // open() returns at once, so the dialog lives on the heap and its result arrives through
  // finished.
  dialog->open();
}

} // namespace quellora
