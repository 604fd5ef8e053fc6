// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include "doc/AtomicFile.h"

namespace quellora {

namespace {

// How long a command may take to notice a stop signal before the program
// ends by itself; well inside the second a user waits.
constexpr int GraceMilliseconds = 500;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

// Waits until Fd is readable or Milliseconds pass (-1: no limit).
bool readable(int fd, int milliseconds) {
  pollfd pollFd{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&pollFd, 1, milliseconds);
    if (ready >= 0)
      return ready > 0;
    if (errno != EINTR)
      return false;
  }
}

} // namespace

StopSignals::StopSignals(std::string lastWords, int exitCode)
    : m_lastWords(std::move(lastWords)), m_exitCode(exitCode) {
  sigemptyset(&m_set);
  // A signal the program was started to ignore stays ignored: nohup's
  // SIGHUP, a background job's SIGINT.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      sigaddset(&m_set, signal);
  }
  pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
  m_signalFd = signalfd(-1, &m_set, SFD_CLOEXEC | SFD_NONBLOCK);
  m_wakeFd = eventfd(0, EFD_CLOEXEC);
  if (m_signalFd < 0 || m_wakeFd < 0) {
    const int error = errno;
    if (m_signalFd >= 0)
      close(m_signalFd);
    if (m_wakeFd >= 0)
      close(m_wakeFd);
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    throw std::runtime_error(std::string("cannot watch for stop signals: ") + std::strerror(error));
  }
  m_watcher = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_onOwn = true;
  }
  const std::uint64_t one = 1;
  while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  m_watcher.join();
  close(m_signalFd);
  close(m_wakeFd);
  // A signal that came too late to matter must not end the program once
  // the mask is back.
  const timespec now{0, 0};
  while (sigtimedwait(&m_set, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

bool StopSignals::waitForStop(int milliseconds) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_stoppedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return m_stopped.load(); });
}

void StopSignals::setOutputFile(const std::string& path) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_output = path;
}

void StopSignals::endOnOwn() {
  // While the watcher ends the program it holds the lock, so this waits for
  // the end rather than letting two endings overlap.
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_onOwn = true;
}

void StopSignals::watch() {
  if (!waitForSignal())
    return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
  }
  m_stoppedChanged.notify_all();
  if (!readable(m_wakeFd, GraceMilliseconds))
    endNow();
}

// True for a stop signal, false when the command ended first.
bool StopSignals::waitForSignal() {
  pollfd polls[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  for (;;) {
    if (poll(polls, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (polls[1].revents != 0)
      return false;
    signalfd_siginfo info;
    if (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      return true;
  }
}

void StopSignals::endNow() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_onOwn) {
      if (!m_output.empty())
        removeUncommittedFiles(m_output);
      writeAll(STDERR_FILENO, m_lastWords);
      _exit(m_exitCode);
    }
  }
  // The command is ending by itself; wait for it to say so.
  readable(m_wakeFd, -1);
}

} // namespace quellora
