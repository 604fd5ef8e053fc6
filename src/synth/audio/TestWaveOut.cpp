#include "synth/audio/TestWaveOut.h"

#include <algorithm>
#include <cmath>

namespace quellora {

TestWaveOut::TestWaveOut(Fault fault, std::uint32_t positionStart)
    : m_fault(fault), m_positionStart(positionStart) {}

TestWaveOut::~TestWaveOut() {
  stopClock();
  close();
}

namespace {

bool names(const WaveDevice& device, const std::string& name) {
  return name == device.name || name == device.hostApi + ": " + device.name;
}

} // namespace

std::vector<WaveDevice> TestWaveOut::devices() {
  if (m_fault == Fault::NoDevice)
    return {};
  const double rate = m_fault == Fault::RefusesRate ? RefusedRateDefault : SampleRate;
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
  m_ended = true;
  m_failure = text;
  m_changed.notify_all();
}

bool TestWaveOut::deviceExists() {
  return m_fault != Fault::NoDevice;
}

bool TestWaveOut::open(WaveDoneProc done, void* instance) {
  const std::vector<WaveDevice> listed = devices();
  std::lock_guard guard(m_lock);
  if (m_stats.isOpen)
    return false;
  m_failure.clear();
  m_ended = false;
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
  m_done = done;
  m_instance = instance;
  m_framesSinceOpen = 0;
  m_streaming = false;
  m_position.store(m_positionStart, std::memory_order_release);
  m_fetched.store(0, std::memory_order_release);
  m_stats.isOpen = true;
  ++m_stats.opens;
  m_changed.notify_all();
  return true;
}

bool TestWaveOut::isPrepared(const WaveHeader& header) const {
  return std::find(m_prepared.begin(), m_prepared.end(), &header) != m_prepared.end();
}

void TestWaveOut::prepare(WaveHeader& header) {
  std::lock_guard guard(m_lock);
  if (!m_stats.isOpen || isPrepared(header))
    return;
  m_prepared.push_back(&header);
  ++m_stats.prepares;
  m_changed.notify_all();
}

void TestWaveOut::unprepare(WaveHeader& header) {
  std::lock_guard guard(m_lock);
  const auto found = std::find(m_prepared.begin(), m_prepared.end(), &header);
  if (found == m_prepared.end())
    return;
  m_prepared.erase(found);
  ++m_stats.unprepares;
  m_changed.notify_all();
}

bool TestWaveOut::write(WaveHeader& header) {
  std::lock_guard guard(m_lock);
  if (!m_stats.isOpen || !isPrepared(header))
    return false;
  m_queue.push_back({&header, 0});
  m_streaming = true;
  ++m_stats.writes;
  m_stats.queued = m_queue.size();
  m_stats.maxQueued = std::max(m_stats.maxQueued, m_queue.size());
  m_stats.queuedAfterWrite.push_back(m_queue.size());
  m_changed.notify_all();
  return true;
}

void TestWaveOut::setLatency(double held, double reported) {
  std::lock_guard guard(m_lock);
  m_heldFrames = static_cast<std::uint32_t>(std::llround(std::max(held, 0.0) * SampleRate));
  m_reportedLatency = reported;
}

double TestWaveOut::outputLatency() const {
  std::lock_guard guard(m_lock);
  return m_stats.isOpen ? m_reportedLatency : 0.0;
}

std::uint32_t TestWaveOut::position() {
  return m_position.load(std::memory_order_acquire);
}

void TestWaveOut::returnHead() {
  m_queue.erase(m_queue.begin());
  m_stats.queued = m_queue.size();
  ++m_stats.returned;
  m_done(m_instance);
}

void TestWaveOut::returnAll() {
  while (!m_queue.empty())
    returnHead();
}

void TestWaveOut::reset() {
  std::lock_guard guard(m_lock);
  if (!m_stats.isOpen)
    return;
  returnAll();
  m_streaming = false;
  ++m_stats.resets;
  m_changed.notify_all();
}

void TestWaveOut::close() {
  std::lock_guard guard(m_lock);
  if (!m_stats.isOpen)
    return;
  returnAll();
  m_prepared.clear();
  m_streaming = false;
  m_position.store(0, std::memory_order_release);
  m_stats.isOpen = false;
  ++m_stats.closes;
  m_changed.notify_all();
}

std::size_t TestWaveOut::advanceLocked(std::size_t frames) {
  if (!m_stats.isOpen || m_fault == Fault::NeverReturns || m_ended)
    return 0;
  m_changes.load(std::memory_order_acquire);
  std::size_t played = 0;
  while (played < frames && !m_queue.empty()) {
    Queued& head = m_queue.front();
    const std::uint32_t length = head.header->bytes / BytesPerFrame;
    const std::size_t count = std::min<std::size_t>(frames - played, length - head.offset);
    const std::int16_t* from = head.header->data + std::size_t{head.offset} * Channels;
    m_played.insert(m_played.end(), from, from + count * Channels);
    tapFrames(from, static_cast<std::uint32_t>(count), m_fetched.load(std::memory_order_relaxed));
    head.offset += static_cast<std::uint32_t>(count);
    m_framesSinceOpen += static_cast<std::uint32_t>(count);
    const std::uint32_t heard =
        m_framesSinceOpen > m_heldFrames ? m_framesSinceOpen - m_heldFrames : 0;
    m_position.store(m_positionStart + heard, std::memory_order_release);
    m_fetched.store(m_fetched.load(std::memory_order_relaxed) + count, std::memory_order_release);
    played += count;
    if (head.offset == length)
      returnHead();
  }
  if (played > 0)
    m_changed.notify_all();
  return played;
}

std::size_t TestWaveOut::advance(std::size_t frames) {
  std::lock_guard guard(m_lock);
  return advanceLocked(frames);
}

void TestWaveOut::startClock(double speed) {
  stopClock();
  m_clockStop = false;
  m_clock = std::thread([this, speed] { runClock(speed); });
}

void TestWaveOut::stopClock() {
  if (!m_clock.joinable())
    return;
  {
    std::lock_guard guard(m_lock);
    m_clockStop = true;
  }
  m_changed.notify_all();
  m_clock.join();
}

void TestWaveOut::runClock(double speed) {
  // Device time passes whether or not anything is queued, so frames due
  // while the queue was empty are not made up later.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t clockFrames = 0;
  std::unique_lock guard(m_lock);
  while (!m_clockStop) {
    m_changed.wait_for(guard, std::chrono::milliseconds(2));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto due = static_cast<std::uint64_t>(elapsed.count() * speed * SampleRate);
    if (due > clockFrames) {
      const std::size_t wanted = due - clockFrames;
      const std::size_t played = advanceLocked(wanted);
      if (m_streaming && m_fault != Fault::NeverReturns && !m_ended)
        m_stats.starvedFrames += wanted - played;
      clockFrames = due;
    }
  }
}

TestWaveOut::Stats TestWaveOut::stats() const {
  std::lock_guard guard(m_lock);
  return m_stats;
}

bool TestWaveOut::waitFor(const std::function<bool(const Stats&)>& condition,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock guard(m_lock);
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
