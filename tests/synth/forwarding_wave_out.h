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
  bool open(WaveDoneProc done, void* instance) override { return m_target.open(done, instance); }
  void prepare(WaveHeader& h) override { m_target.prepare(h); }
  void unprepare(WaveHeader& h) override { m_target.unprepare(h); }
  bool write(WaveHeader& h) override { return m_target.write(h); }
  std::uint32_t position() override { return m_target.position(); }
  void reset() override { m_target.reset(); }
  void close() override { m_target.close(); }
  double outputLatency() const override { return m_target.outputLatency(); }
  std::uint64_t fetchedFrames() const noexcept override { return m_target.fetchedFrames(); }
  void publishChanges() noexcept override { m_target.publishChanges(); }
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
