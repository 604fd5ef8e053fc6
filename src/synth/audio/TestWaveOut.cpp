// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/audio/TestWaveOut.h"

#include <algorithm>
#include <cmath>

namespace quellora {

namespace {

// Simulates an output stream in memory: each buffer is rendered through the callback, then
// counted, shown to the observer and, if wanted, recorded. The caller's pull and the clock thread
// both go through handOut while holding m_pullLock, so buffers never overlap. m_lock guards the
// stats and is free while the callback runs; where both locks are held, m_pullLock is taken first.
// Changes to the stats notify m_changed, which wakes waitFor. Buffers flow only after open and
// then start, and close stops the stream first.
bool names(const WaveDevice& device, const std::string& name) {
  return name == device.name || name == device.hostApi + ": " + device.name;
}

} // namespace

TestWaveOut::TestWaveOut(Fault fault, double rate) : m_fault(fault), m_rate(rate) {}

TestWaveOut::~TestWaveOut() {
  // Joins the clock thread through stop; destroying a std::thread that is still joinable would
  // terminate the process.
  close();
}

std::vector<WaveDevice> TestWaveOut::devices() {
  if (m_fault == Fault::NoDevice)
    return {};
  const double rate = m_fault == Fault::RefusesRate ? RefusedRateDefault : m_rate;
  return {{HostName, DefaultName, rate, true}, {HostName, SecondName, rate, false}};
}

void TestWaveOut::selectDevice(const std::string& name) {
  std::lock_guard guard(m_lock);
  m_selected = name;
}

void TestWaveOut::allowDeviceRate(bool allow) {
  std::lock_guard guard(m_lock);
  m_allowDeviceRate = allow;
}

double TestWaveOut::openRate() const {
  std::lock_guard guard(m_lock);
  return m_stats.isOpen ? m_openRate : 0.0;
}

std::string TestWaveOut::failureText() const {
  std::lock_guard guard(m_lock);
  return m_failure;
}

std::string TestWaveOut::openedDevice() const {
  std::lock_guard guard(m_lock);
  return m_opened;
}

void TestWaveOut::endStream(const std::string& text) {
  std::lock_guard guard(m_lock);
  // The stats still say running; handOut checks this flag and hands out nothing more until the
  // next open clears it.
  m_ended.store(true);
  m_failure = text;
  m_changed.notify_all();
}

bool TestWaveOut::deviceExists() {
  return m_fault != Fault::NoDevice;
}

bool TestWaveOut::open(WaveRenderProc render, void* instance, int bufferFrames) {
  // Kept in a local because device below is an iterator into it.
  const std::vector<WaveDevice> listed = devices();
  std::lock_guard guard(m_lock);
  // Returns before m_failure and m_ended are touched, so a second open leaves the current stream's
  // state as it was.
  if (m_stats.isOpen)
    return false;
  m_failure.clear();
  m_ended.store(false);
  const auto device = m_selected.empty()
                          ? std::find_if(listed.begin(), listed.end(),
                                         [](const WaveDevice& d) { return d.isDefault; })
                          : std::find_if(listed.begin(), listed.end(), [this](const WaveDevice& d) {
                              return names(d, m_selected);
                            });
  if (device == listed.end()) {
    m_failure = m_selected.empty() ? "no audio output device"
                                   : "no output device named \"" + m_selected + "\"";
    return false;
  }
  if (m_fault == Fault::OpenFails) {
    m_failure = "Device unavailable";
    return false;
  }
  if (m_fault == Fault::RefusesRate && !m_allowDeviceRate) {
    m_failure = "Invalid sample rate";
    return false;
  }
  m_openRate = device->defaultRate;
  m_opened = device->hostApi + ": " + device->name;
  m_render = render;
  m_instance = instance;
  const int frames = std::clamp(bufferFrames, MinBufferFrames, MaxBufferFrames);
  // Sized for the largest buffer, not the opened size, since pull may ask for up to 4096 frames
  // (8192 samples) at a time.
  m_buffer.assign(std::size_t{MaxBufferFrames} * Channels, 0);
  // Fixed here for the whole stream: 0.1 s held at 44100 Hz gives 4410 frames.
  m_heldFrames = static_cast<std::uint64_t>(std::llround(m_heldSeconds * m_openRate));
  m_handed.store(0);
  // Restarts with each open, whereas m_stats.late keeps adding up across opens.
  m_late.store(0);
  m_stats.isOpen = true;
  m_stats.bufferFrames = frames;
  m_stats.pulledFrames = 0;
  ++m_stats.opens;
  m_changed.notify_all();
  return true;
}

bool TestWaveOut::start() {
  {
    std::lock_guard guard(m_lock);
    if (!m_stats.isOpen || m_stats.running)
      return false;
    m_stats.running = true;
    ++m_stats.starts;
    m_changed.notify_all();
  }
  // Starts a clock that was asked for before start, or that an earlier stop ended without clearing
  // the wish.
  if (m_clockWanted)
    startClockThread();
  return true;
}

void TestWaveOut::stop() {
  // Joined before either lock is taken: the clock thread needs both to finish its buffer, so
  // joining while holding one could deadlock.
  stopClockThread();
  // Waits for a pull in progress on another thread, so no render call is running once stop
  // returns.
  std::lock_guard pull(m_pullLock);
  std::lock_guard guard(m_lock);
  if (!m_stats.running)
    return;
  m_stats.running = false;
  ++m_stats.stops;
  m_changed.notify_all();
}

void TestWaveOut::close() {
  stop();
  std::lock_guard guard(m_lock);
  if (!m_stats.isOpen)
    return;
  m_stats.isOpen = false;
  ++m_stats.closes;
  m_changed.notify_all();
}

bool TestWaveOut::isOpen() const {
  std::lock_guard guard(m_lock);
  return m_stats.isOpen;
}

void TestWaveOut::setLatency(double held, double reported) {
  std::lock_guard guard(m_lock);
  m_heldSeconds = std::max(held, 0.0);
  m_reportedLatency = reported;
}

void TestWaveOut::setRecording(bool record) {
  std::lock_guard guard(m_lock);
  m_recording = record;
}

void TestWaveOut::setObserver(Observer observer) {
  // handOut calls the observer under this lock, so a swap waits for the current buffer, and an
  // observer must not call setObserver itself.
  std::lock_guard pull(m_pullLock);
  m_observer = std::move(observer);
}

double TestWaveOut::outputLatency() const {
  std::lock_guard guard(m_lock);
  return m_stats.isOpen ? m_reportedLatency : 0.0;
}

std::uint64_t TestWaveOut::heardFrames() const {
  const std::uint64_t handed = m_handed.load(std::memory_order_acquire);
  // The comparison keeps the unsigned difference from wrapping: with 4410 held, 256 handed gives 0
  // and 5000 gives 590.
  return handed > m_heldFrames ? handed - m_heldFrames : 0;
}

std::uint64_t TestWaveOut::lateCallbacks() const {
  return m_late.load(std::memory_order_relaxed);
}

std::size_t TestWaveOut::handOut(int frames) {
  {
    std::lock_guard guard(m_lock);
    if (!m_stats.running || m_fault == Fault::NeverPulls || m_ended.load())
      return 0;
  }
  // A request for 0 frames still hands out 1, and one for 10000 hands out 4096.
  const int count = std::clamp(frames, 1, MaxBufferFrames);
  const std::uint64_t first = m_handed.load(std::memory_order_relaxed);
  const auto began = std::chrono::steady_clock::now();
  renderBuffer(m_render, m_instance, m_buffer.data(), count, first, tapRing());
  const auto handed = std::chrono::steady_clock::now();
  // Published before the observer runs, so heardFrames called from there already counts this
  // buffer.
  m_handed.store(first + static_cast<std::uint64_t>(count), std::memory_order_release);
  if (m_observer)
    m_observer(first, m_buffer.data(), count, handed);
  const std::chrono::duration<double> took = handed - began;
  std::lock_guard guard(m_lock);
  if (m_recording)
    m_played.insert(m_played.end(), m_buffer.begin(), m_buffer.begin() + 2 * count);
  ++m_stats.callbacks;
  m_stats.pulledFrames += static_cast<std::uint64_t>(count);
  // Compares the render time, expressed in frames, with the buffer: 6 ms at 44100 Hz is 264.6
  // frames, an overrun for a buffer of 256. The observer's time is not included.
  if (took.count() * m_openRate > count)
    ++m_stats.overruns;
  m_changed.notify_all();
  return static_cast<std::size_t>(count);
}

std::size_t TestWaveOut::pull(int frames) {
  if (m_clock.joinable())
    return 0;
  std::lock_guard pull(m_pullLock);
  return handOut(frames);
}

void TestWaveOut::startClock(double speed) {
  // The old thread is joined first because runClock reads m_clockSpeed without a lock.
  stopClockThread();
  m_clockWanted = true;
  m_clockSpeed = speed;
  if (stats().running)
    startClockThread();
}

void TestWaveOut::stopClock() {
  stopClockThread();
  m_clockWanted = false;
}

void TestWaveOut::startClockThread() {
  if (m_clock.joinable())
    return;
  m_clockStop.store(false);
  m_clock = std::thread([this] { runClock(); });
}

void TestWaveOut::stopClockThread() {
  if (!m_clock.joinable())
    return;
  {
    // Setting the flag under m_lock keeps it from falling between the clock's check and its sleep,
    // where the notification would be missed and the join would last until the next due time.
    std::lock_guard guard(m_lock);
    m_clockStop.store(true);
  }
  m_changed.notify_all();
  m_clock.join();
}

void TestWaveOut::runClock() {
  // Each buffer is due when the one before has played out; one asked for
  // more than a buffer's time after that counts as late.
  int frames;
  double rate;
  {
    std::lock_guard guard(m_lock);
    frames = m_stats.bufferFrames;
    rate = m_openRate;
  }
  // For example, 256 frames at 44100 Hz and speed 2 give about 2.9 ms.
  const auto period = std::chrono::duration<double>(frames / rate / m_clockSpeed);
  const auto period0 = std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
  auto due = std::chrono::steady_clock::now();
  while (!m_clockStop.load()) {
    {
      std::lock_guard pull(m_pullLock);
      handOut(frames);
    }
    due += period0;
    const auto now = std::chrono::steady_clock::now();
    // With a 5 ms period and a buffer due at 0, due is now 5 and the next request is late once 10
    // has passed. Restarting from now counts a stall once; smaller delays leave due alone, so the
    // schedule catches up.
    if (now > due + period0) {
      m_late.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard guard(m_lock);
      ++m_stats.late;
      due = now;
    }
    std::unique_lock guard(m_lock);
    // Other notifications on m_changed wake this wait too; the predicate sends it back to sleep
    // until due.
    m_changed.wait_until(guard, due, [this] { return m_clockStop.load(); });
  }
}

TestWaveOut::Stats TestWaveOut::stats() const {
  std::lock_guard guard(m_lock);
  return m_stats;
}

bool TestWaveOut::waitFor(const std::function<bool(const Stats&)>& condition,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock guard(m_lock);
  // The condition runs with m_lock held, so it must judge by the stats it is given and not call
  // methods that lock, such as stats or played.
  return m_changed.wait_for(guard, timeout, [&] { return condition(m_stats); });
}

std::vector<std::int16_t> TestWaveOut::played() const {
  std::lock_guard guard(m_lock);
  return m_played;
}

std::size_t TestWaveOut::playedFrames() const {
  std::lock_guard guard(m_lock);
  return m_played.size() / Channels;
}

void TestWaveOut::clearPlayed() {
  std::lock_guard guard(m_lock);
  m_played.clear();
}

} // namespace quellora
