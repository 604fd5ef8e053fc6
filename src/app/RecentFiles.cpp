// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace quellora {

namespace {
// One spelling per file, so that the same file is listed once.
QString canonicalName(const QString& path) {
  const QFileInfo info(path);
  // Resolves links and relative parts, but is empty for a file that does not exist, hence the
  // absolute path instead.
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
} // namespace

RecentFiles::RecentFiles(const QString& key) : m_key(key) {
  m_paths = QSettings().value(m_key).toStringList();
  // Empty and repeated entries go before the cut, so that they take no place among the MaxEntries.
  m_paths.removeAll(QString());
  m_paths.removeDuplicates();
  while (m_paths.size() > MaxEntries)
    m_paths.removeLast();
}

void RecentFiles::add(const QString& path) {
  const QString name = canonicalName(path);
  // Taking the name out first moves a file already listed to the front instead of listing it
  // twice.
  m_paths.removeAll(name);
  m_paths.prepend(name);
  while (m_paths.size() > MaxEntries)
    m_paths.removeLast();
  save();
}

void RecentFiles::remove(const QString& path) {
  // The sum makes both removals run; a short-circuiting || could skip the second.
  if (m_paths.removeAll(path) + m_paths.removeAll(canonicalName(path)) > 0)
    save();
}

QStringList RecentFiles::pruneMissing() {
  QStringList missing;
  // Collected first, because removing from m_paths inside this loop would disturb its iteration.
  for (const QString& path : m_paths)
    if (!QFileInfo(path).isFile())
      missing << path;
  for (const QString& path : missing)
    m_paths.removeAll(path);
  if (!missing.isEmpty())
    save();
  return missing;
}

void RecentFiles::save() const {
  QSettings().setValue(m_key, m_paths);
}

} // namespace quellora
