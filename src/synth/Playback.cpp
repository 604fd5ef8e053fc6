#include "synth/Playback.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace quellora {

namespace {

// The splice frame (RenderRequest::spliceAt) of a buffer with no splice
// near: its frames render fresh.
constexpr int NoSplice = -32000;

// The document time V frames after a point at time T0, when the loop jumps
// toJump frames after that point to loopStart and then repeats every
// loopFrames frames (0: no loop acts).
double timeAfter(double t0, std::int64_t v, std::int64_t toJump, std::int64_t loopFrames,
                 double loopStart, double sampleRate) {
  if (v < toJump || loopFrames == 0)
    return t0 + static_cast<double>(v) / sampleRate;
  return loopStart + static_cast<double>((v - toJump) % loopFrames) / sampleRate;
}

// The device's buffer-done report: the only thing it does.
void waveDoneCallback(void* instance) noexcept {
  static_cast<AutoResetEvent*>(instance)->set();
}

// The device may hold up to its output latency of sound beyond what has
// been heard; a live update starts beyond that, and never sooner than
// spliceLead frames after the play point.
int spliceLeadFor(double latency, double sampleRate) {
  const double frames = std::ceil(std::clamp(latency, 0.0, 1.0) * sampleRate);
  return std::max(PlayState::SpliceLead, static_cast<int>(frames) + PlayState::SpliceMargin);
}

// Every plan renders at Rate (a device that opened at its own rate); a
// rate the device does not tell leaves them as they are.
void setChainRate(RenderChains& chains, double rate) {
  if (!(rate > 0.0))
    return;
  const auto r = static_cast<float>(rate);
  for (FilterPlan& plan : chains.plans)
    if (plan.sampleRate() != r)
      plan.setSampleRate(r);
  if (chains.gainPlan && chains.gainPlan->sampleRate() != r)
    chains.gainPlan->setSampleRate(r);
}

std::size_t pageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

} // namespace

// ---------------------------------------------------------------- PlayState

PlayState::PlayState(std::unique_ptr<WaveOut> device) : device(std::move(device)) {}

PlayState::~PlayState() = default;

void PlayState::readPosition() {
  std::uint32_t position;
  {
    std::lock_guard guard(deviceLock);
    position = device->position();
  }
  const std::uint32_t p = position & PositionMask;
  if (p < lastPos) {
    baseTime += PositionWrapFrames / sampleRate;
    ++positionWraps;
  }
  lastPos = p;
}

void PlayState::renderNext(int index) {
  if (loopPending) {
    const double t = gainPlan->currentTime();
    takeUpLoop();
    toJump = framesToLoopEnd(t);
    std::lock_guard position(positionLock);
    if (loopFrames > 0 || anchorCount > 0)
      addAnchor({renderedFrames, t, toJump, loopFrames, jumpStart});
  }
  std::int16_t* const buffer = buffers[index];
  bufferStart[index] = renderedFrames;
  marks[index] = markNow(gainPlan->currentTime());
  renderLooped(buffer, 0, frames, NoSplice);
  if (soundFrames != NoEnd) {
    const std::int64_t keep = std::clamp<std::int64_t>(soundFrames - renderedFrames, 0, frames);
    std::fill(buffer + keep * WaveOut::Channels, buffer + values(), std::int16_t{0});
  }
  renderedFrames += frames;
}

int PlayState::renderLooped(std::int16_t* buffer, int from, int to, int count, bool keptJumps) {
  int i = from;
  while (i < to) {
    if (toJump == 0)
      jump(count > 0, keptJumps);
    const int n = static_cast<int>(std::min<std::int64_t>(to - i, toJump));
    int pieceCount = count;
    // A jump's fade mixes the continuation past the end into the new sound.
    if (count <= 0 && jumpFaded < FadeFrames) {
      const int copied = std::min(n, FadeFrames - jumpFaded);
      std::copy_n(continuation + 2 * jumpFaded, 2 * copied, buffer + 2 * i);
      pieceCount = -jumpFaded;
    }
    renderNoise(*this, buffer + 2 * i, RenderRequest::spliceAt(pieceCount), 2 * n);
    jumpFaded = std::min(jumpFaded + n, FadeFrames);
    if (toJump != NoJump)
      toJump -= n;
    count = std::max(count - n, NoSplice);
    i += n;
  }
  return count;
}

void PlayState::jump(bool skipping, bool keptJumps) {
  if (loopFrames == 0) {
    toJump = NoJump;
    return;
  }
  if (!skipping)
    renderNoise(*this, continuation, RenderRequest::fresh(), 2 * FadeFrames);
  seekChains(*this, jumpStart);
  toJump = loopFrames;
  jumpFaded = skipping && !keptJumps ? FadeFrames : 0;
}

LoopMark PlayState::markNow(double time) const {
  return {toJump, jumpFaded, time, jumpStart, loopFrames};
}

void PlayState::takeMark(const LoopMark& m) {
  toJump = m.toJump;
  jumpFaded = m.jumpFaded;
  jumpStart = m.jumpStart;
  loopFrames = m.loopFrames;
}

void PlayState::takeUpLoop() {
  loopPending = false;
  jumpStart = loopStart;
  loopFrames = 0;
  if (!loopOn || !std::isfinite(loopStart) || !std::isfinite(loopEnd) || !(loopEnd > loopStart))
    return;
  const double length = std::round((loopEnd - loopStart) * sampleRate);
  if (length >= static_cast<double>(MinLoopFrames) && length < static_cast<double>(NoJump))
    loopFrames = static_cast<std::int64_t>(length);
}

std::int64_t PlayState::framesToLoopEnd(double t) const {
  if (loopFrames == 0 || !(t < loopEnd))
    return NoJump;
  const double frames = std::round((loopEnd - t) * sampleRate);
  return frames < static_cast<double>(NoJump) ? static_cast<std::int64_t>(frames) : NoJump;
}

double PlayState::markedTime(const LoopMark& m, double t0, std::int64_t v) const {
  return timeAfter(t0, v, m.toJump, m.loopFrames, m.jumpStart, sampleRate);
}

std::int64_t PlayState::avoidJumpFades(std::int64_t splice, const LoopMark& m) const {
  std::int64_t s = splice;
  // A jump of the buffer before may still be fading at the start.
  s = std::max<std::int64_t>(s, FadeFrames - m.jumpFaded);
  if (m.toJump >= NoJump || m.loopFrames == 0)
    return s;
  const std::int64_t l = m.loopFrames;
  if (s >= m.toJump) {
    const std::int64_t last = m.toJump + (s - m.toJump) / l * l;
    if (s < last + FadeFrames)
      s = last + FadeFrames;
  }
  const std::int64_t next = s < m.toJump ? m.toJump : m.toJump + ((s - m.toJump) / l + 1) * l;
  if (next < s + FadeFrames)
    s = next + FadeFrames;
  return s;
}

double PlayState::heardTime(std::int64_t heard) const {
  for (int i = anchorCount - 1; i >= 0; --i) {
    const TimeAnchor& a = anchors[static_cast<std::size_t>(i)];
    if (heard < a.from)
      continue;
    return timeAfter(a.time, heard - a.from, a.toJump, a.loopFrames, a.loopStart, sampleRate);
  }
  return positionTime();
}

void PlayState::addAnchor(const TimeAnchor& a) {
  if (anchorCount == MaxAnchors) {
    std::move(anchors.begin() + 1, anchors.end(), anchors.begin());
    --anchorCount;
  }
  anchors[static_cast<std::size_t>(anchorCount++)] = a;
}

std::int64_t PlayState::fetchedOfPlaying() const {
  const auto fetched = static_cast<std::int64_t>(device->fetchedFrames());
  return std::max<std::int64_t>(fetched - bufferStart[curBuffer ^ 1], 0);
}

int PlayState::spliceStart(int played) const {
  const std::int64_t afterHeard = std::int64_t{played} + spliceLeadFrames;
  const std::int64_t afterFetched = fetchedOfPlaying() + SpliceMargin;
  // Beyond both buffers a splice changes nothing.
  return static_cast<int>(std::min<std::int64_t>(std::max(afterHeard, afterFetched), 2 * frames));
}

void PlayState::publishSplice(int splice) {
  {
    std::lock_guard guard(deviceLock);
    device->publishChanges();
  }
  if (splice < 2 * frames && fetchedOfPlaying() > splice)
    spliceOverruns.fetch_add(1, std::memory_order_relaxed);
}

bool PlayState::allocateBuffers() {
  // 128 KiB rounded up to whole pages; the buffers are its first two 32 KiB,
  // a loop's continuation (about 1 KiB) comes next.
  const std::size_t page = pageSize();
  const std::size_t size = (128 * 1024 + page - 1) / page * page;
  bufferMemory.reset(static_cast<std::int16_t*>(std::aligned_alloc(page, size)));
  if (bufferMemory == nullptr)
    return false;
  for (int i = 0; i < 2; ++i) {
    buffers[i] = bufferMemory.get() + i * BufferValues;
    headers[i] = {buffers[i], static_cast<std::uint32_t>(frames) * WaveOut::BytesPerFrame};
  }
  // A loop's continuation past its end follows them.
  continuation = bufferMemory.get() + 2 * BufferValues;
  return true;
}

void PlayState::releaseBuffers() {
  headers = {};
  buffers = {};
  continuation = nullptr;
  bufferMemory.reset();
}

// ------------------------------------------------------------ ServiceThread

ServiceThread::ServiceThread(PlayState& state, RenderChains copies)
    : m_state(state), m_copies(std::move(copies)), m_endNoise(m_copies.noise),
      m_thread([this] { run(); }) {}

ServiceThread::~ServiceThread() {
  waitFor();
}

void ServiceThread::waitFor() {
  if (m_thread.joinable())
    m_thread.join();
}

void ServiceThread::run() noexcept {
  execute();
  m_finished.store(true);
}

void ServiceThread::execute() {
  PlayState& s = m_state;
  // Nothing to play: no device is opened.
  if (m_copies.plans.empty())
    return;
  s.doneEvent.clear();
  double latency, rate;
  {
    std::lock_guard guard(s.deviceLock);
    if (!s.device->open(waveDoneCallback, &s.doneEvent)) {
      s.openFailed.store(true);
      return;
    }
    latency = s.device->outputLatency();
    rate = s.device->openRate();
  }
  if (!s.allocateBuffers()) {
    s.openFailed.store(true);
    std::lock_guard guard(s.deviceLock);
    s.device->close();
    return;
  }
  {
    std::lock_guard guard(s.deviceLock);
    s.device->prepare(s.headers[0]);
    s.device->prepare(s.headers[1]);
  }
  // The copies were made when playback was started, on the caller's
  // thread, so that the document is never read from this one.
  {
    std::lock_guard guard(s.renderLock);
    s.curBuffer = 0;
    setChainRate(m_copies, rate);
    static_cast<RenderChains&>(s) = std::move(m_copies);
    s.sampleRate = s.gainPlan->sampleRate();
    s.spliceLeadFrames = spliceLeadFor(latency, s.sampleRate);
  }
  // The first buffer is queued alone; the loop then keeps two queued.
  {
    std::lock_guard render(s.renderLock);
    double start;
    {
      std::lock_guard position(s.positionLock);
      start = s.baseTime;
      s.lastPos = 0;
      s.positionWraps = 0;
    }
    seekChains(s, start);
    s.renderedFrames = 0;
    s.toJump = PlayState::NoJump;
    s.jumpFaded = PlayState::FadeFrames;
    s.loopPending = true;
    s.renderNext(s.curBuffer);
  }
  {
    std::lock_guard guard(s.deviceLock);
    s.device->write(s.headers[s.curBuffer]);
  }
  while (!terminated()) {
    {
      std::lock_guard guard(s.renderLock);
      s.curBuffer = 1 - s.curBuffer;
      s.renderNext(s.curBuffer);
    }
    {
      std::lock_guard position(s.positionLock);
      s.readPosition();
      s.queuedPos = s.lastPos;
      // From the first pass on, two buffers are rendered and the gain copy
      // stands at the end of the queued one, as the live updates assume.
      s.chainsReady.store(true, std::memory_order_release);
      std::lock_guard device(s.deviceLock);
      s.device->write(s.headers[s.curBuffer]);
    }
    s.doneEvent.wait();
    s.lastError.store(errno);
    s.hasDiagnostic.store(true);
  }
  // The buffers' memory goes under renderLock, which guards their
  // contents.
  s.chainsReady.store(false);
  {
    std::lock_guard render(s.renderLock);
    std::lock_guard device(s.deviceLock);
    s.device->reset();
    s.device->unprepare(s.headers[0]);
    s.device->unprepare(s.headers[1]);
    s.releaseBuffers();
    s.device->close();
  }
  releaseChains();
}

void ServiceThread::releaseChains() {
  std::lock_guard guard(m_state.renderLock);
  m_endNoise = m_state.noise;
  static_cast<RenderChains&>(m_state) = RenderChains{};
}

// --------------------------------------------------------------- PlayEngine

PlayEngine::PlayEngine(std::unique_ptr<WaveOut> device) : m_state(std::move(device)) {}

PlayEngine::~PlayEngine() {
  stop();
}

bool PlayEngine::deviceExists() {
  std::lock_guard guard(m_state.deviceLock);
  return m_state.device->deviceExists();
}

void PlayEngine::startWith(double baseTime, RenderChains copies, std::int64_t soundFrames) {
  if (playing())
    stop();
  {
    std::lock_guard guard(m_state.renderLock);
    m_state.soundFrames = soundFrames;
  }
  {
    std::lock_guard guard(m_state.positionLock);
    m_state.baseTime = baseTime;
    m_state.lastPos = 0;
    m_state.queuedPos = 0;
    m_state.positionWraps = 0;
    m_state.resetAnchors();
  }
  m_state.frames = m_bufferFrames;
  m_state.openFailed.store(false);
  m_state.hasDiagnostic.store(false);
  m_state.playThread = std::make_unique<ServiceThread>(m_state, std::move(copies));
}

std::uint32_t PlayEngine::stop() {
  if (!playing())
    return m_stoppedNoise;
  m_state.playThread->terminate();
  {
    std::lock_guard guard(m_state.deviceLock);
    m_state.device->reset();
  }
  // The reset has returned every queued buffer, and so set the event; set it
  // once more for a thread that queued its buffer only after the reset, so
  // that it never waits for a device that has stopped.
  m_state.doneEvent.set();
  m_state.playThread->waitFor();
  m_stoppedNoise = m_state.playThread->endNoise();
  m_state.playThread.reset();
  return m_stoppedNoise;
}

bool PlayEngine::endedEarly() const {
  return playing() && m_state.playThread->finished() && !m_state.playThread->terminated();
}

bool PlayEngine::ready() const {
  return playing() && m_state.chainsReady.load(std::memory_order_acquire);
}

std::optional<double> PlayEngine::playingTime() {
  if (!ready())
    return std::nullopt;
  std::lock_guard guard(m_state.positionLock);
  m_state.readPosition();
  return m_state.heardTime(m_state.heardFrames());
}

double PlayEngine::playedSeconds() {
  if (!ready())
    return 0.0;
  std::lock_guard guard(m_state.positionLock);
  m_state.readPosition();
  return static_cast<double>(m_state.heardFrames()) / m_state.sampleRate;
}

void PlayEngine::curveChanged() {
  if (!ready())
    return;
  std::lock_guard render(m_state.renderLock);
  const int played = readPlayed();
  resplice(markedPlayingTime(), played);
}

int PlayEngine::readPlayed() {
  std::lock_guard position(m_state.positionLock);
  m_state.readPosition();
  return m_state.playedFrames();
}

bool PlayEngine::replaceFilters(RenderChains copies) {
  if (!ready())
    return false;
  {
    std::lock_guard render(m_state.renderLock);
    setChainRate(copies, m_state.sampleRate);
    std::swap(m_state.plans, copies.plans);
    std::swap(m_state.sections, copies.sections);
    const int played = readPlayed();
    resplice(markedPlayingTime(), played);
  }
  // The old copies are released here, after the lock.
  return true;
}

bool PlayEngine::sourceChanged(const NoiseSource& source) {
  if (!ready())
    return false;
  std::lock_guard render(m_state.renderLock);
  m_state.source.change(source);
  int played;
  {
    std::lock_guard position(m_state.positionLock);
    m_state.readPosition();
    played = m_state.playedFrames();
  }
  resplice(playingBufferTime(), played);
  return true;
}

double PlayEngine::playingBufferTime() const {
  // The gain copy has rendered up to the end of the queued buffer, two
  // buffers after the start of the playing one.
  return m_state.gainPlan->currentTime() - 2 * m_state.frames / m_state.sampleRate;
}

double PlayEngine::markedPlayingTime() const {
  const LoopMark& m = m_state.marks[m_state.curBuffer ^ 1];
  return m.toJump >= 2 * m_state.frames ? playingBufferTime() : m.time;
}

void PlayEngine::timeChanged(double t) {
  if (!ready())
    return;
  PlayState& s = m_state;
  std::lock_guard render(s.renderLock);
  if (t == s.gainPlan->time())
    return;
  int played;
  std::int64_t heard;
  {
    std::lock_guard position(s.positionLock);
    s.readPosition();
    s.baseTime = t - s.lastPos / s.sampleRate;
    played = s.playedFrames();
    heard = s.heardFrames();
  }
  // The sound goes on from T as if the playing buffer had started Played
  // frames before it; it loops when T is before the loop's end.
  const double base = t - played / s.sampleRate;
  s.takeUpLoop();
  LoopMark mark = s.markNow(base);
  mark.toJump = t < s.loopEnd ? s.framesToLoopEnd(base) : PlayState::NoJump;
  mark.jumpFaded = s.marks[s.curBuffer ^ 1].jumpFaded;
  const std::int64_t splice = s.clampedSplice(s.avoidJumpFades(s.spliceStart(played), mark));
  respliceFrom(base, 0, mark, splice, false);
  s.marks[s.curBuffer ^ 1] = mark;
  std::lock_guard position(s.positionLock);
  s.resetAnchors();
  if (s.loopFrames > 0)
    s.addAnchor(
        {heard, t, std::max<std::int64_t>(mark.toJump - played, 0), s.loopFrames, s.jumpStart});
}

void PlayEngine::resplice(double t, int played) {
  PlayState& s = m_state;
  const LoopMark m = s.marks[s.curBuffer ^ 1];
  const std::int64_t splice = s.clampedSplice(s.avoidJumpFades(s.spliceStart(played), m));
  if (splice <= m.toJump || m.loopFrames == 0) {
    respliceFrom(t, 0, m, splice, true);
    return;
  }
  // From the last jump before the splice, as the audio thread rendered it.
  const std::int64_t jump = m.toJump + (splice - m.toJump) / m.loopFrames * m.loopFrames;
  LoopMark afterJump = m;
  afterJump.toJump = m.loopFrames;
  afterJump.jumpFaded = 0;
  respliceFrom(m.jumpStart, jump, afterJump, splice, true);
}

void PlayEngine::respliceFrom(double t, std::int64_t ref, const LoopMark& mark, std::int64_t splice,
                              bool keptJumps) {
  PlayState& s = m_state;
  const int f = s.frames;
  const int start = static_cast<int>(s.clampedSplice(splice));
  const int from = static_cast<int>(s.clampedSplice(ref));
  seekChains(s, t);
  s.takeMark(mark);
  int count = start - from;
  if (from < f) {
    count = s.renderLooped(s.buffers[s.curBuffer ^ 1], from, f, count, keptJumps);
    // The queued buffer goes on as it was rendered (a loop taken up at its
    // start included), or, in frames of another loop, as the walk stands.
    if (keptJumps)
      s.takeMark(s.marks[s.curBuffer]);
    else
      s.marks[s.curBuffer] = s.markNow(s.gainPlan->currentTime());
  }
  s.renderLooped(s.buffers[s.curBuffer], std::max(from - f, 0), f, count, keptJumps);
  s.publishSplice(start);
}

void PlayEngine::setLoop(double start, double end) {
  std::lock_guard render(m_state.renderLock);
  m_state.loopOn = true;
  m_state.loopStart = start;
  m_state.loopEnd = end;
  m_state.loopPending = true;
  if (ready())
    respliceLoop();
}

void PlayEngine::clearLoop() {
  std::lock_guard render(m_state.renderLock);
  m_state.loopOn = false;
  m_state.loopPending = true;
  if (ready())
    respliceLoop();
}

void PlayEngine::respliceLoop() {
  PlayState& s = m_state;
  const int played = readPlayed();
  const LoopMark m = s.marks[s.curBuffer ^ 1];
  const std::int64_t splice = s.clampedSplice(s.avoidJumpFades(s.spliceStart(played), m));
  // Nothing queued changes: the next buffer takes the loop up.
  if (splice >= 2 * s.frames)
    return;
  // The sound the old loop renders at the splice goes on under the new one.
  const double spliceTime = s.markedTime(m, markedPlayingTime(), splice);
  const double base = spliceTime - static_cast<double>(splice) / s.sampleRate;
  s.takeUpLoop();
  LoopMark mark = s.markNow(base);
  const std::int64_t toJump = s.framesToLoopEnd(spliceTime);
  mark.toJump = toJump == PlayState::NoJump ? toJump : splice + toJump;
  mark.jumpFaded = m.jumpFaded;
  respliceFrom(base, 0, mark, splice, false);
  s.marks[s.curBuffer ^ 1] = mark;
  std::lock_guard position(s.positionLock);
  s.addAnchor(
      {s.bufferStart[s.curBuffer ^ 1] + splice, spliceTime, toJump, s.loopFrames, s.jumpStart});
}

void PlayEngine::enableTap(std::uint32_t capacityFrames) {
  if (m_tap != nullptr || playing())
    return;
  m_tap = std::make_unique<SampleRing>(capacityFrames);
  std::lock_guard guard(m_state.deviceLock);
  m_state.device->setTap(m_tap.get());
}

std::optional<double> PlayEngine::fetchedFrameTime(std::uint64_t frame) {
  if (!ready())
    return std::nullopt;
  std::lock_guard guard(m_state.renderLock);
  if (!m_state.gainPlan)
    return std::nullopt;
  {
    // Once a loop was set, frames map to time through its jumps.
    std::lock_guard position(m_state.positionLock);
    if (m_state.anchorCount > 0 && static_cast<std::int64_t>(frame) >= m_state.anchors[0].from)
      return m_state.heardTime(static_cast<std::int64_t>(frame));
  }
  const double since = static_cast<double>(static_cast<std::int64_t>(frame) -
                                           m_state.bufferStart[m_state.curBuffer ^ 1]);
  return playingBufferTime() + since / m_state.sampleRate;
}

std::string PlayEngine::diagnosticText() const {
  if (!m_state.hasDiagnostic.load())
    return {};
  return std::to_string(m_state.lastError.load()) + " 0";
}

double PlayEngine::outputLatency() {
  std::lock_guard guard(m_state.deviceLock);
  return m_state.device->outputLatency();
}

std::string PlayEngine::failureText() {
  std::lock_guard guard(m_state.deviceLock);
  return m_state.device->failureText();
}

double PlayEngine::deviceRate() {
  std::lock_guard guard(m_state.deviceLock);
  return m_state.device->openRate();
}

void PlayEngine::selectDevice(const std::string& name) {
  std::lock_guard guard(m_state.deviceLock);
  m_state.device->selectDevice(name);
}

void PlayEngine::allowDeviceRate(bool allow) {
  std::lock_guard guard(m_state.deviceLock);
  m_state.device->allowDeviceRate(allow);
}

void PlayEngine::setBufferFrames(int frames) {
  m_bufferFrames = std::clamp(frames, PlayState::MinBufferFrames, PlayState::BufferFrames);
}

std::vector<WaveDevice> PlayEngine::devices() {
  std::lock_guard guard(m_state.deviceLock);
  return m_state.device->devices();
}

} // namespace quellora
