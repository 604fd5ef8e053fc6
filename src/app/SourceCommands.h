// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's Sound menu: the source colour (White, Pink, Brown) and the
// stereo width of the document, both undoable steps of the document's
// history and heard at once while playing.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <string>

#include "curve/Undo.h"
#include "doc/Subscribers.h"
#include "synth/NoiseSource.h"

class QAction;
class QActionGroup;
class QMenu;
class QSlider;
class QSpinBox;
class QWidget;

namespace quellora {

class Document;

// A change of the document's source as a step of the history.
class SourceChange : public UndoCommand {
public:
  SourceChange(Document& document, const NoiseSource& before, const NoiseSource& after);
  void undo() override;
  void redo() override;
  std::string text() const override;

private:
  Document& m_document;
  NoiseSource m_before;
  NoiseSource m_after;
};

// "Stereo Width...": a slider and a spin box from 0 % (both channels
// identical) to 100 % (independent channels), kept in step.
class StereoWidthDialog : public QDialog {
  Q_OBJECT
public:
  StereoWidthDialog(double width, QWidget* parent = nullptr);

  // The width shown, 0..1.
  double width() const;
  QSlider* slider() const { return m_slider; }
  QSpinBox* spinBox() const { return m_spinBox; }

signals:
  // The user moved the slider or typed a value.
  void widthChanged(double width);

private:
  QSlider* m_slider = nullptr;
  QSpinBox* m_spinBox = nullptr;
};

class SourceController : public QObject {
  Q_OBJECT
public:
  // The document outlives the controller; window is the parent of the width
  // dialog. The menu follows the document's source.
  SourceController(Document& document, QWidget* window);

  // "&Sound": the "&Source" submenu (White, Pink, Brown, one checked) and
  // "Stereo &Width...".
  QMenu* menu() const { return m_menu; }
  QAction* colorAction(SourceColor color) const;
  QAction* widthAction() const { return m_widthAction; }
  // The width dialog while it is open.
  StereoWidthDialog* widthDialog() const { return m_widthDialog; }

  // A change the user makes: applied and recorded as one step; nothing
  // happens when the source stays as it is.
  void changeSource(const NoiseSource& source);

public slots:
  // The menu shows the document's source.
  void showDocumentSource();
  // Opens the width dialog; moving its slider is heard at once, OK makes
  // the change one step, Cancel takes it back.
  void editWidth();

private:
  void createMenu();

  Document& m_document;
  QWidget* m_window;
  QMenu* m_menu = nullptr;
  QActionGroup* m_colorGroup = nullptr;
  QAction* m_colorActions[3] = {};
  QAction* m_widthAction = nullptr;
  QPointer<StereoWidthDialog> m_widthDialog;
  Subscription m_sourceFollowed;
  Subscription m_replacedFollowed;
};

} // namespace quellora
