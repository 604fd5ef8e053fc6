// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help "User Guide": the guide installed with the program, shown with its
// pictures (Markdown, which Qt's text browser reads).

#include <QDialog>
#include <QHash>
#include <QImage>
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

protected:
  // The page's own size changes: the pictures follow it.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Pictures wider than the page are shown at its width, scaled smoothly.
  void loadPictures();
  void fitPictures();

  QTextBrowser* m_browser = nullptr;
  // Each picture as read, by the name the guide gives it.
  QHash<QString, QImage> m_pictures;
  int m_pictureWidth = 0; // the page width they were last fitted to
};

} // namespace quellora
