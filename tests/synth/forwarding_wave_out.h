#pragma once
// A wave output that hands every call to a test wave output the test keeps,
// so that what a command played can be read after the command has released
// the device it was given.

#include <string>
#include <vector>

#include "synth/audio/dpTestWaveOut.h"

namespace quellora {

class TForwardingOut final : public TWaveOut {
public:
  explicit TForwardingOut(TTestWaveOut& Target) : FTarget(Target) {}
  bool DeviceExists() override { return FTarget.DeviceExists(); }
  bool Open(TWaveDoneProc Done, void* Instance) override { return FTarget.Open(Done, Instance); }
  void Prepare(TWaveHeader& H) override { FTarget.Prepare(H); }
  void Unprepare(TWaveHeader& H) override { FTarget.Unprepare(H); }
  bool Write(TWaveHeader& H) override { return FTarget.Write(H); }
  std::uint32_t Position() override { return FTarget.Position(); }
  void Reset() override { FTarget.Reset(); }
  void Close() override { FTarget.Close(); }
  double OutputLatency() const override { return FTarget.OutputLatency(); }
  std::uint64_t FetchedFrames() const noexcept override { return FTarget.FetchedFrames(); }
  void PublishChanges() noexcept override { FTarget.PublishChanges(); }
  void SetTap(TdSampleRing* Ring) noexcept override { FTarget.SetTap(Ring); }
  std::vector<TWaveDevice> Devices() override { return FTarget.Devices(); }
  void SelectDevice(const std::string& Name) override { FTarget.SelectDevice(Name); }
  void AllowDeviceRate(bool Allow) override { FTarget.AllowDeviceRate(Allow); }
  double OpenRate() const override { return FTarget.OpenRate(); }
  std::string FailureText() const override { return FTarget.FailureText(); }

private:
  TTestWaveOut& FTarget;
};

} // namespace quellora
