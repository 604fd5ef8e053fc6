// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DocumentSettings.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace quellora {

// Hashes the canonical path, so relative spellings and symbolic links share one group; a file that
// does not exist has no canonical path, so its absolute path is hashed.
QString documentSettingsGroup(const QString& path) {
  if (path.isEmpty())
    return {};
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("documents/") + QString::fromLatin1(hash);
}

} // namespace quellora
