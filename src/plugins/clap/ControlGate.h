// SPDX-License-Identifier: MIT
#pragma once
// Keeps the audio thread from ever waiting on the engine's control side.
// The runtime serialises control calls (seek, parameters, design, collect)
// with a lock of its own; the main thread's calls can hold it for a while
// (a design is copied for the audio thread). The main thread enters the
// gate before such a call and waits for the audio thread to leave it; the
// audio thread only tries, and when the main thread is in, it keeps its
// call for later instead of waiting.

#include <atomic>
#include <thread>

namespace quellora {

class ControlGate {
public:
  // Main thread.
  void enterMain() {
    m_main.store(true, std::memory_order_seq_cst);
    while (m_audio.load(std::memory_order_seq_cst))
      std::this_thread::yield();
  }
  void leaveMain() { m_main.store(false, std::memory_order_seq_cst); }

  // Audio thread: true when it may call now (then leaveAudio after).
  bool tryEnterAudio() {
    m_audio.store(true, std::memory_order_seq_cst);
    if (!m_main.load(std::memory_order_seq_cst))
      return true;
    m_audio.store(false, std::memory_order_seq_cst);
    return false;
  }
  void leaveAudio() { m_audio.store(false, std::memory_order_seq_cst); }

private:
  std::atomic<bool> m_main{false};
  std::atomic<bool> m_audio{false};
};

// The main thread's side for one scope.
class MainGateScope {
public:
  explicit MainGateScope(ControlGate& gate) : m_gate(gate) { m_gate.enterMain(); }
  ~MainGateScope() { m_gate.leaveMain(); }
  MainGateScope(const MainGateScope&) = delete;
  MainGateScope& operator=(const MainGateScope&) = delete;

private:
  ControlGate& m_gate;
};

} // namespace quellora
