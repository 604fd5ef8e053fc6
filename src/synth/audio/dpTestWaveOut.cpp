/*
 * Simulates an output device in memory: Write queues headers, and AdvanceLocked, reached through
 * Advance or the clock thread, records their frames, copies them to the tap and hands used-up
 * buffers back through Done. A playback runs Open, Prepare, Write, and ends with Reset or Close,
 * which return whatever is still queued. FLock guards the queue, the stats and the recording, and
 * Done is called with it held, so Done must not call a method that takes it. FChanged wakes both
 * WaitFor and the clock thread.
 */
#include "synth/audio/dpTestWaveOut.h"

#include <algorithm>
#include <cmath>

namespace quellora {

TTestWaveOut::TTestWaveOut(TFault Fault, std::uint32_t PositionStart)
    : FFault(Fault), FPositionStart(PositionStart) {}

TTestWaveOut::~TTestWaveOut() {
  // The clock thread uses the members, so it is joined before anything is torn down. Close may
  // still call Done here, so the Instance given to Open must be alive if buffers are queued.
  StopClock();
  Close();
}

namespace {

// Whole names are compared, case included: "Second output" and "Test: Second output" both pick the
// second device, "second" picks none.
bool Names(const TWaveDevice& Device, const std::string& Name) {
  return Name == Device.Name || Name == Device.HostApi + ": " + Device.Name;
}

} // namespace

std::vector<TWaveDevice> TTestWaveOut::Devices() {
  if (FFault == TFault::fl_NoDevice)
    return {};
  const double Rate = FFault == TFault::fl_RefusesRate ? RefusedRateDefault : SampleRate;
  return {{HostName, DefaultName, Rate, true}, {HostName, SecondName, Rate, false}};
}

void TTestWaveOut::SelectDevice(const std::string& Name) {
  std::lock_guard Guard(FLock);
  FSelected = Name;
}

void TTestWaveOut::AllowDeviceRate(bool Allow) {
  std::lock_guard Guard(FLock);
  FAllowDeviceRate = Allow;
}

double TTestWaveOut::OpenRate() const {
  std::lock_guard Guard(FLock);
  return FStats.IsOpen ? FOpenRate : 0.0;
}

std::string TTestWaveOut::FailureText() const {
  std::lock_guard Guard(FLock);
  return FFailure;
}

std::string TTestWaveOut::OpenedDevice() const {
  std::lock_guard Guard(FLock);
  return FOpened;
}

// Only the next successful pass through Open's already-open check clears the ended state and the
// text; Reset returns the buffers but does not revive the stream.
void TTestWaveOut::EndStream(const std::string& Text) {
  std::lock_guard Guard(FLock);
  FEnded = true;
  FFailure = Text;
  FChanged.notify_all();
}

bool TTestWaveOut::DeviceExists() {
  return FFault != TFault::fl_NoDevice;
}

bool TTestWaveOut::Open(TWaveDoneProc Done, void* Instance) {
  // Devices depends on the constant FFault alone, so it needs no lock.
  const std::vector<TWaveDevice> Listed = Devices();
  std::lock_guard Guard(FLock);
  // A second Open without a Close between is refused before FFailure is cleared, so the earlier
  // text stays.
  if (FStats.IsOpen)
    return false;
  FFailure.clear();
  FEnded = false;
  const auto Device =
      FSelected.empty() ? std::find_if(Listed.begin(), Listed.end(),
                                       [](const TWaveDevice& D) { return D.IsDefault; })
                        : std::find_if(Listed.begin(), Listed.end(), [this](const TWaveDevice& D) {
                            return Names(D, FSelected);
                          });
  if (Device == Listed.end()) {
    FFailure = FSelected.empty() ? "no audio output device"
                                 : "no output device named \"" + FSelected + "\"";
    return false;
  }
  if (FFault == TFault::fl_OpenFails) {
    FFailure = "Device unavailable";
    return false;
  }
  if (FFault == TFault::fl_RefusesRate && !FAllowDeviceRate) {
    FFailure = "Invalid sample rate";
    return false;
  }
  // This is 44100, or 48000 under fl_RefusesRate, which gets this far only with FAllowDeviceRate
  // set.
  FOpenRate = Device->DefaultRate;
  FOpened = Device->HostApi + ": " + Device->Name;
  FDone = Done;
  FInstance = Instance;
  FFramesSinceOpen = 0;
  FStreaming = false;
  FPosition.store(FPositionStart, std::memory_order_release);
  FFetched.store(0, std::memory_order_release);
  FStats.IsOpen = true;
  ++FStats.Opens;
  FChanged.notify_all();
  return true;
}

// Headers are known by address, so a copy with the same Data does not count as prepared.
bool TTestWaveOut::IsPrepared(const TWaveHeader& Header) const {
  return std::find(FPrepared.begin(), FPrepared.end(), &Header) != FPrepared.end();
}

void TTestWaveOut::Prepare(TWaveHeader& Header) {
  std::lock_guard Guard(FLock);
  if (!FStats.IsOpen || IsPrepared(Header))
    return;
  FPrepared.push_back(&Header);
  ++FStats.Prepares;
  FChanged.notify_all();
}

void TTestWaveOut::Unprepare(TWaveHeader& Header) {
  std::lock_guard Guard(FLock);
  // Close empties the list, so an Unprepare after it finds nothing and is not counted.
  const auto Found = std::find(FPrepared.begin(), FPrepared.end(), &Header);
  if (Found == FPrepared.end())
    return;
  FPrepared.erase(Found);
  ++FStats.Unprepares;
  FChanged.notify_all();
}

bool TTestWaveOut::Write(TWaveHeader& Header) {
  std::lock_guard Guard(FLock);
  if (!FStats.IsOpen || !IsPrepared(Header))
    return false;
  // Each entry has its own offset, so one header may be queued several times. The frames are not
  // copied until they are played.
  FQueue.push_back({&Header, 0});
  FStreaming = true;
  ++FStats.Writes;
  FStats.Queued = FQueue.size();
  FStats.MaxQueued = std::max(FStats.MaxQueued, FQueue.size());
  FStats.QueuedAfterWrite.push_back(FQueue.size());
  FChanged.notify_all();
  return true;
}

void TTestWaveOut::SetLatency(double Held, double Reported) {
  std::lock_guard Guard(FLock);
  // A negative Held counts as 0. With 0.01 s, 441 frames are held, so after 512 fetched frames the
  // position stands 71 past its start.
  FHeldFrames = static_cast<std::uint32_t>(std::llround(std::max(Held, 0.0) * SampleRate));
  FReportedLatency = Reported;
}

double TTestWaveOut::OutputLatency() const {
  std::lock_guard Guard(FLock);
  return FStats.IsOpen ? FReportedLatency : 0.0;
}

std::uint32_t TTestWaveOut::Position() {
  return FPosition.load(std::memory_order_acquire);
}

// The entry is removed and counted before Done runs. The erase invalidates references into FQueue.
void TTestWaveOut::ReturnHead() {
  FQueue.erase(FQueue.begin());
  FStats.Queued = FQueue.size();
  ++FStats.Returned;
  FDone(FInstance);
}

void TTestWaveOut::ReturnAll() {
  while (!FQueue.empty())
    ReturnHead();
}

// Prepared headers, the position and the fetched count survive, and the dropped frames are added
// to neither count.
void TTestWaveOut::Reset() {
  std::lock_guard Guard(FLock);
  if (!FStats.IsOpen)
    return;
  ReturnAll();
  FStreaming = false;
  ++FStats.Resets;
  FChanged.notify_all();
}

void TTestWaveOut::Close() {
  std::lock_guard Guard(FLock);
  if (!FStats.IsOpen)
    return;
  ReturnAll();
  FPrepared.clear();
  FStreaming = false;
  FPosition.store(0, std::memory_order_release);
  FStats.IsOpen = false;
  ++FStats.Closes;
  FChanged.notify_all();
}

std::size_t TTestWaveOut::AdvanceLocked(std::size_t Frames) {
  if (!FStats.IsOpen || FFault == TFault::fl_NeverReturns || FEnded)
    return 0;
  // Only the ordering matters, not the value: the acquire pairs with the release in
  // PublishChanges, so sample changes made before that call are visible to the reads below.
  FChanges.load(std::memory_order_acquire);
  std::size_t Played = 0;
  while (Played < Frames && !FQueue.empty()) {
    TQueued& Head = FQueue.front();
    const std::uint32_t Length = Head.Header->Bytes / BytesPerFrame;
    // A piece ends at the request or at the buffer's end, whichever is nearer. With buffers of
    // 1000 frames, Advance(1500) takes 1000 frames tapped from index 0, then 500 from index 1000.
    const std::size_t Count = std::min<std::size_t>(Frames - Played, Length - Head.Offset);
    const std::int16_t* From = Head.Header->Data + std::size_t{Head.Offset} * Channels;
    FPlayed.insert(FPlayed.end(), From, From + Count * Channels);
    TapFrames(From, static_cast<std::uint32_t>(Count), FFetched.load(std::memory_order_relaxed));
    Head.Offset += static_cast<std::uint32_t>(Count);
    FFramesSinceOpen += static_cast<std::uint32_t>(Count);
    // Stays at 0 until more than the held frames have been fetched, since the unsigned subtraction
    // would otherwise wrap.
    const std::uint32_t Heard = FFramesSinceOpen > FHeldFrames ? FFramesSinceOpen - FHeldFrames : 0;
    FPosition.store(FPositionStart + Heard, std::memory_order_release);
    FFetched.store(FFetched.load(std::memory_order_relaxed) + Count, std::memory_order_release);
    Played += Count;
    // Comes last in the loop because Head dangles once ReturnHead has erased it; by then the
    // position and fetched count already include the whole buffer.
    if (Head.Offset == Length)
      ReturnHead();
  }
  if (Played > 0)
    FChanged.notify_all();
  return Played;
}

std::size_t TTestWaveOut::Advance(std::size_t Frames) {
  std::lock_guard Guard(FLock);
  return AdvanceLocked(Frames);
}

void TTestWaveOut::StartClock(double Speed) {
  // Assigning to a thread that is still joinable would terminate the program. With the old one
  // joined, FClockStop can be cleared without the lock.
  StopClock();
  FClockStop = false;
  FClock = std::thread([this, Speed] { RunClock(Speed); });
}

void TTestWaveOut::StopClock() {
  if (!FClock.joinable())
    return;
  {
    std::lock_guard Guard(FLock);
    FClockStop = true;
  }
  // The lock is released before the join, because the clock thread must take it again to see the
  // flag and leave.
  FChanged.notify_all();
  FClock.join();
}

void TTestWaveOut::RunClock(double Speed) {
  // Device time passes whether or not anything is queued, so frames due
  // while the queue was empty are not made up later.
  const auto Start = std::chrono::steady_clock::now();
  std::uint64_t ClockFrames = 0;
  std::unique_lock Guard(FLock);
  while (!FClockStop) {
    // Waiting releases the lock so that other calls get in. An early wake-up does no harm, as the
    // frames due are worked out from the time elapsed.
    FChanged.wait_for(Guard, std::chrono::milliseconds(2));
    const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
    // Counting from Start keeps rounding from adding up: at Speed 1, 2 ms make 88 frames due and 4
    // ms make 176.
    const auto Due = static_cast<std::uint64_t>(Elapsed.count() * Speed * SampleRate);
    if (Due > ClockFrames) {
      const std::size_t Wanted = Due - ClockFrames;
      const std::size_t Played = AdvanceLocked(Wanted);
      // If 88 frames were wanted and the queue held 30, 58 are counted as starved.
      if (FStreaming && FFault != TFault::fl_NeverReturns && !FEnded)
        FStats.StarvedFrames += Wanted - Played;
      ClockFrames = Due;
    }
  }
}

TTestWaveOut::TStats TTestWaveOut::Stats() const {
  std::lock_guard Guard(FLock);
  return FStats;
}

bool TTestWaveOut::WaitFor(const std::function<bool(const TStats&)>& Condition,
                           std::chrono::milliseconds Timeout) const {
  std::unique_lock Guard(FLock);
  // Condition runs with FLock held, so it must judge by the stats it is given; calling Stats from
  // it would deadlock.
  return FChanged.wait_for(Guard, Timeout, [&] { return Condition(FStats); });
}

std::vector<std::int16_t> TTestWaveOut::Played() const {
  std::lock_guard Guard(FLock);
  return FPlayed;
}

std::size_t TTestWaveOut::PlayedFrames() const {
  std::lock_guard Guard(FLock);
  return FPlayed.size() / Channels;
}

// Empties the recording only; the position, the fetched count and the stats go on.
void TTestWaveOut::ClearPlayed() {
  std::lock_guard Guard(FLock);
  FPlayed.clear();
}

} // namespace quellora
