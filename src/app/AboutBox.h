// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help "About Quellora": the program's version and licence and the versions
// of the libraries it runs on.

#include <QDialog>

class QLabel;

namespace quellora {

// The box's text (rich text): version, licence, Qt, PortAudio, libsndfile and
// pugixml as in use.
QString aboutText();

class AboutBox : public QDialog {
  Q_OBJECT

public:
  explicit AboutBox(QWidget* parent = nullptr);
  QLabel* textLabel() const { return m_text; }

private:
  QLabel* m_text = nullptr;
};

} // namespace quellora
