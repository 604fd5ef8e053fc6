#pragma once
// A wave output that hands every call to a test wave output the test keeps,
// so that what a command played can be read after the command has released
// the device it was given.

#include <string>
#include <vector>

#include "synth/audio/TestWaveOut.h"

namespace quellora {

class ForwardingOut final : public WaveOut {
public:
  explicit ForwardingOut(TestWaveOut& target) : m_target(target) {}
  bool deviceExists() override { return m_target.deviceExists(); }
  bool open(WaveRenderProc render, void* instance, int bufferFrames) override {
    return m_target.open(render, instance, bufferFrames);
  }
  bool start() override { return m_target.start(); }
  void stop() override { m_target.stop(); }
  void close() override { m_target.close(); }
  bool isOpen() const override { return m_target.isOpen(); }
  std::uint64_t heardFrames() const override { return m_target.heardFrames(); }
  double outputLatency() const override { return m_target.outputLatency(); }
  std::uint64_t lateCallbacks() const override { return m_target.lateCallbacks(); }
  void setTap(SampleRing* ring) noexcept override { m_target.setTap(ring); }
  std::vector<WaveDevice> devices() override { return m_target.devices(); }
  void selectDevice(const std::string& name) override { m_target.selectDevice(name); }
  void allowDeviceRate(bool allow) override { m_target.allowDeviceRate(allow); }
  double openRate() const override { return m_target.openRate(); }
  std::string failureText() const override { return m_target.failureText(); }

private:
  TestWaveOut& m_target;
};

} // namespace quellora
