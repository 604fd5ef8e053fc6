// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Recovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

constexpr const char* CopySuffix = ".crv";
constexpr const char* OriginSuffix = ".origin";
// First line of the origin file: the name is a file read or written, or the
// name an untitled document was shown by.
constexpr const char* FileOrigin = "file";
constexpr const char* UntitledOrigin = "untitled";

bool isRunning(qint64 pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A copy's name: process id, the time it was written first and, where the
// system tells it, the process's start time ("4711-1700000000000-123456");
// names of older runs lack the last part.
struct CopyName {
  qint64 pid = 0;
  bool hasPid = false;
  QString startTicks;
};

CopyName parseCopyName(const QString& key) {
  CopyName name;
  name.pid = key.section('-', 0, 0).toLongLong(&name.hasPid);
  name.startTicks = key.section('-', 2, 2);
  return name;
}

// The process with that id is the one that wrote the copy: a process id
// freed by a crash is soon given to another program, after a restart
// almost surely.
bool isWriterRunning(const CopyName& name) {
  if (!name.hasPid || !isRunning(name.pid))
    return false;
  const QString ticks = processStartTicks(name.pid);
  return name.startTicks.isEmpty() || ticks.isEmpty() || ticks == name.startTicks;
}

QString lockPathOf(const QString& copyPath) {
  return copyPath + ".lock";
}

} // namespace

QString processStartTicks(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return {};
  // The command name in parentheses may hold spaces; the fields after it
  // start with the third, the state, so the start time (22nd) is the 20th.
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0)
    return {};
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  constexpr int StartTimeField = 22 - 3;
  return fields.size() > StartTimeField ? QString::fromLatin1(fields[StartTimeField]) : QString();
}

RecoveryStore::RecoveryStore()
    : RecoveryStore(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) {}

RecoveryStore::RecoveryStore(const QString& folder)
    : m_folder(folder + "/recovery"),
      // The start time keeps a later run that is given the same process id
      // from taking an old copy for its own.
      m_key(QString::number(QCoreApplication::applicationPid()) + "-" +
            QString::number(QDateTime::currentMSecsSinceEpoch())) {
  const QString ticks = processStartTicks(QCoreApplication::applicationPid());
  if (!ticks.isEmpty())
    m_key += "-" + ticks;
}

QString RecoveryStore::pathOf(const QString& key, const char* suffix) const {
  return m_folder + "/" + key + suffix;
}

QString RecoveryStore::copyPath() const {
  return pathOf(m_key, CopySuffix);
}

void RecoveryStore::write(const Document& document, const QString& originalName, bool hadFile) {
  QDir().mkpath(m_folder);
  const QString origin = QString(hadFile ? FileOrigin : UntitledOrigin) + "\n" + originalName;
  // The name first: a copy is never there without the name it belongs to.
  writeFileAtomically(pathOf(m_key, OriginSuffix).toStdString(), origin.toStdString());
  writeFileAtomically(copyPath().toStdString(), documentXMLText(document));
  m_written = true;
}

void RecoveryStore::remove() {
  if (!m_written)
    return;
  QFile::remove(copyPath());
  QFile::remove(pathOf(m_key, OriginSuffix));
  m_written = false;
}

std::vector<RecoveryStore::LeftCopy> RecoveryStore::leftCopies() const {
  std::vector<LeftCopy> copies;
  const QFileInfoList files =
      QDir(m_folder).entryInfoList({QString("*") + CopySuffix}, QDir::Files, QDir::Time);
  for (const QFileInfo& file : files) {
    const QString key = file.completeBaseName();
    if (key == m_key || isWriterRunning(parseCopyName(key)))
      continue;
    LeftCopy copy;
    copy.copyPath = file.filePath();
    copy.lockPath = lockPathOf(copy.copyPath);
    copy.originPath = pathOf(key, OriginSuffix);
    copy.written = file.lastModified();
    copy.originalName = "default.crv";
    QFile origin(copy.originPath);
    if (origin.open(QIODevice::ReadOnly)) {
      const QStringList lines = QString::fromUtf8(origin.readAll()).split('\n');
      if (lines.size() >= 2 && !lines[1].isEmpty()) {
        copy.hadFile = lines[0] == FileOrigin;
        copy.originalName = lines[1];
      }
    }
    copies.push_back(copy);
  }
  return copies;
}

void RecoveryStore::removeLeft(const LeftCopy& copy) {
  QFile::remove(copy.copyPath);
  QFile::remove(copy.originPath);
}

} // namespace quellora
