#pragma once
// A wave output that hands every call to a test wave output the test keeps,
// so that what a command played can be read after the command has released
// the device it was given.

#include <string>
#include <vector>

#include "synth/audio/TestWaveOut.h"

namespace quellora {

class TForwardingOut final : public WaveOut {
public:
  explicit TForwardingOut(TestWaveOut& target) : FTarget(target) {}
  bool deviceExists() override { return FTarget.deviceExists(); }
  bool open(WaveDoneProc Done, void* Instance) override { return FTarget.open(Done, Instance); }
  void prepare(WaveHeader& H) override { FTarget.prepare(H); }
  void unprepare(WaveHeader& H) override { FTarget.unprepare(H); }
  bool write(WaveHeader& H) override { return FTarget.write(H); }
  std::uint32_t position() override { return FTarget.position(); }
  void reset() override { FTarget.reset(); }
  void close() override { FTarget.close(); }
  double outputLatency() const override { return FTarget.outputLatency(); }
  std::uint64_t fetchedFrames() const noexcept override { return FTarget.fetchedFrames(); }
  void publishChanges() noexcept override { FTarget.publishChanges(); }
  void setTap(SampleRing* Ring) noexcept override { FTarget.setTap(Ring); }
  std::vector<WaveDevice> devices() override { return FTarget.devices(); }
  void selectDevice(const std::string& Name) override { FTarget.selectDevice(Name); }
  void allowDeviceRate(bool Allow) override { FTarget.allowDeviceRate(Allow); }
  double openRate() const override { return FTarget.openRate(); }
  std::string failureText() const override { return FTarget.failureText(); }

private:
  TestWaveOut& FTarget;
};

} // namespace quellora
