// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UserGuide.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace quellora {

namespace {

constexpr int GuideWidth = 900;
constexpr int GuideHeight = 760;
// Room left beside a picture shown at the page's width.
constexpr int PageInset = 16;

} // namespace

QStringList defaultUserGuideFiles() {
  QStringList files = {QCoreApplication::applicationDirPath() + "/../share/doc/quellora/guide.md"};
#ifdef QUELLORA_DOCS_DIR
  // Offered only where the build defines the folder; it comes after the installed guide, and
  // findUserGuide takes the first match.
  files << QUELLORA_DOCS_DIR "/guide.md";
#endif
  return files;
}

// A folder of that name or a file without read permission is passed over, and the next candidate
// is tried.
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
  // The order counts: loadPictures walks the document that setSource has just parsed, and the
  // filter goes in afterwards, so that a resize finds m_pictures filled.
  loadPictures();
  m_browser->viewport()->installEventFilter(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_browser);
  layout->addWidget(buttons);
}

// A widget already has its new size when its resize event arrives, so fitPictures reads the new
// width. The event is only watched here, not consumed.
bool UserGuide::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_browser->viewport() && event->type() == QEvent::Resize)
    fitPictures();
  return QDialog::eventFilter(watched, event);
}

void UserGuide::fitPictures() {
  QTextDocument& text = *m_browser->document();
  const int page =
      m_browser->viewport()->width() - static_cast<int>(2.0 * text.documentMargin()) - PageInset;
  // The same width again means no work, which also ends the round when the new layout resizes the
  // viewport without changing its width. With a document margin of 4, a viewport of 880 gives 880
  // - 8 - 16 = 856.
  if (page <= 0 || page == m_pictureWidth)
    return;
  m_pictureWidth = page;
  for (auto picture = m_pictures.cbegin(); picture != m_pictures.cend(); ++picture) {
    // Scaling starts from the picture as read, not from the last fit, so a page that grows again
    // gets its sharpness back. At 856 a picture 1200 wide shrinks and one 600 wide stays as it is.
    const QImage& whole = picture.value();
    text.addResource(QTextDocument::ImageResource, text.baseUrl().resolved(QUrl(picture.key())),
                     whole.width() > page ? whole.scaledToWidth(page, Qt::SmoothTransformation)
                                          : whole);
  }
  // Replacing a resource does not lay the text out again; marking all of it dirty does.
  text.markContentsDirty(0, text.characterCount());
}

void UserGuide::loadPictures() {
  const QTextDocument& text = *m_browser->document();
  for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
    for (auto part = block.begin(); !part.atEnd(); ++part) {
      const QTextCharFormat format = part.fragment().charFormat();
      if (!format.isImageFormat())
        continue;
      const QString name = format.toImageFormat().name();
      const QImage picture = QImage::fromData(
          m_browser->loadResource(QTextDocument::ImageResource, QUrl(name)).toByteArray());
      // A picture that cannot be read or decoded is left out, so fitPictures never replaces its
      // resource.
      if (!picture.isNull())
        m_pictures.insert(name, picture);
    }
  }
}

} // namespace quellora
