// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The documents opened or saved lately, newest first, kept in the user's
// settings (QSettings of the application) between runs.

#include <QString>
#include <QStringList>

namespace quellora {

class RecentFiles {
public:
  static constexpr int MaxEntries = 10;

  // Reads the list kept under key.
  explicit RecentFiles(const QString& key = "recentFiles");

  const QStringList& paths() const { return m_paths; }
  // Puts the file first (once), dropping the oldest beyond MaxEntries.
  void add(const QString& path);
  void remove(const QString& path);
  // Removes the files that no longer exist; returns them.
  QStringList pruneMissing();

private:
  void save() const;

  QString m_key;
  QStringList m_paths;
};

} // namespace quellora
