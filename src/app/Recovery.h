// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recovery copies: while a document has unsaved changes, a copy of it is
// kept in the user's state folder, so that the next start after a crash or a
// kill can offer it back. Each run writes its own copy, named after its
// process id and start time, so that two programs running side by side never
// take each other's copy for one left behind, nor a program given the
// process id of a crashed run that run's copy for its own.

#include <QDateTime>
#include <QString>
#include <vector>

namespace quellora {

class Document;

enum class RecoveryAnswer { Restore, Discard, Later };

// The start time of process Pid in clock ticks since the system started, as
// text; empty where the system does not tell it.
QString processStartTicks(qint64 pid);

class RecoveryStore {
public:
  // A copy left behind by a run that has ended.
  struct LeftCopy {
    QString copyPath;     // the document copy
    QString lockPath;     // held by the window that offers or restored it
    QString originPath;   // where the document's own name is kept
    QString originalName; // the document's file, or the name it was shown by
    bool hadFile = false; // originalName names a file that was read or written
    QDateTime written;
  };

  // Copies live in folder/recovery; by default folder is the program's
  // QStandardPaths::AppLocalDataLocation.
  RecoveryStore();
  explicit RecoveryStore(const QString& folder);

  const QString& folder() const { return m_folder; }
  // This run's copy.
  QString copyPath() const;

  // Writes the document and its name atomically (an interrupted write
  // leaves the previous copy); throws std::runtime_error on failure.
  void write(const Document& document, const QString& originalName, bool hadFile);
  // Removes this run's copy, if any.
  void remove();
  bool hasCopy() const { return m_written; }

  // Copies of runs that are no longer running, newest first.
  std::vector<LeftCopy> leftCopies() const;
  static void removeLeft(const LeftCopy& copy);

private:
  QString pathOf(const QString& key, const char* suffix) const;

  QString m_folder;
  QString m_key; // this run's name: process id and start time
  bool m_written = false;
};

} // namespace quellora
