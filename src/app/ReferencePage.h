// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help "Keyboard and Mouse Reference": the plots' editing gestures and keys
// and the window's shortcuts on one page.

#include <QDialog>

class QTextBrowser;

namespace quellora {

// The page (HTML).
QString referenceText();

class ReferencePage : public QDialog {
  Q_OBJECT

public:
  explicit ReferencePage(QWidget* parent = nullptr);
  QTextBrowser* browser() const { return m_browser; }

private:
  QTextBrowser* m_browser = nullptr;
};

} // namespace quellora
