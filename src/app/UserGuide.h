// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help "User Guide": the guide installed with the program, shown with its
// pictures (Markdown, which Qt's text browser reads).

#include <QDialog>
#include <QStringList>

class QTextBrowser;

namespace quellora {

// Where the guide is looked for, the first found taken: the installed prefix
// the program runs from (share/doc/quellora/guide.md), then, for a build that
// is not installed, the source tree's.
QStringList defaultUserGuideFiles();
// The first of files that can be read; empty for none.
QString findUserGuide(const QStringList& files);

class UserGuide : public QDialog {
  Q_OBJECT

public:
  explicit UserGuide(const QString& file, QWidget* parent = nullptr);
  QTextBrowser* browser() const { return m_browser; }

private:
  QTextBrowser* m_browser = nullptr;
};

} // namespace quellora
