// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UserGuide.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quellora {

namespace {

constexpr int GuideWidth = 900;
constexpr int GuideHeight = 760;

} // namespace

QStringList defaultUserGuideFiles() {
  QStringList files = {QCoreApplication::applicationDirPath() + "/../share/doc/quellora/guide.md"};
#ifdef QUELLORA_DOCS_DIR
  files << QUELLORA_DOCS_DIR "/guide.md";
#endif
  return files;
}

QString findUserGuide(const QStringList& files) {
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (info.isFile() && info.isReadable())
      return info.absoluteFilePath();
  }
  return {};
}

UserGuide::UserGuide(const QString& file, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Quellora User Guide");
  resize(GuideWidth, GuideHeight);
  m_browser = new QTextBrowser(this);
  m_browser->setObjectName("guideBrowser");
  // Links to the web open in the browser; the pictures are found beside the
  // guide, as its relative names say.
  m_browser->setOpenExternalLinks(true);
  m_browser->setSource(QUrl::fromLocalFile(file), QTextDocument::MarkdownResource);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_browser);
  layout->addWidget(buttons);
}

} // namespace quellora
