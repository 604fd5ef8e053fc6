// SPDX-License-Identifier: MIT
#pragma once
// One instance of the plug-in: the CLAP callbacks around one qlr_engine.
//
// Threads, as CLAP names them: the main thread creates, activates and loads
// and saves the state; the audio thread processes (and flushes parameters
// while active). The engine exists from activate to deactivate; the document
// lives on the main thread and is handed to the engine, which keeps its own
// reference. Parameter values are atomics, read by the host on the main
// thread and changed by events on the audio thread. Gain, rate and seeks are
// set from the audio thread at their event's frame; the width rebuilds the
// engine's copy of the design (it allocates), so the audio thread leaves it
// to the main thread, which sets it when the host calls back.

#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "ControlGate.h"
#include "ParamSpec.h"
#include "TransportFollower.h"
#include "quellora/quellora.h"

namespace quellora {

class ClapPlugin {
public:
  static const clap_plugin_descriptor* descriptor();
  // A new instance for Host, or null when memory runs out.
  static const clap_plugin* create(const clap_host* host);

private:
  explicit ClapPlugin(const clap_host* host);
  ~ClapPlugin();
  ClapPlugin(const ClapPlugin&) = delete;
  ClapPlugin& operator=(const ClapPlugin&) = delete;

  static ClapPlugin* self(const clap_plugin* plugin);

  bool activate(double sampleRate, std::uint32_t maxFrames);
  void deactivate();
  void reset();
  clap_process_status process(const clap_process& process);
  const void* extension(const char* id) const;
  void onMainThread();

  // Params.
  bool paramInfo(std::uint32_t index, clap_param_info& info) const;
  bool paramValue(clap_id id, double& value) const;
  void setParam(clap_id id, double value);
  void flush(const clap_input_events* events);

  // State.
  bool save(const clap_ostream* stream) const;
  bool load(const clap_istream* stream);

  // Process.
  // Calls the held seek and parameters into the engine unless the main
  // thread is inside its control side (then they wait for the next try).
  void applyHeld();
  void handleEvent(const clap_event_header& event);
  void followTransport(const clap_event_transport& transport);
  bool followsTransport() const;
  void render(const clap_audio_buffer& out, std::uint32_t offset, std::uint32_t frames);

  clap_plugin m_plugin;
  const clap_host* m_host;
  qlr_document* m_document = nullptr;
  qlr_engine* m_engine = nullptr;
  std::uint32_t m_maxFrames = 0;
  TransportFollower m_transport{48000.0};
  std::array<std::atomic<double>, 4> m_values;
  // Whether the host has set the parameter; until then the engine keeps the
  // design's own value (a design has its own width).
  std::array<std::atomic<bool>, 4> m_set;

  ControlGate m_gate;
  // What the audio thread has still to call into the engine (not a number:
  // nothing).
  struct Held {
    double seek;
    double gainDb;
    double rate;
  } m_held;
  // A width for the main thread to set (not a number: none).
  std::atomic<double> m_widthToSet;
  // A loaded design replaced the one playing: it plays from its start.
  std::atomic<bool> m_replaced{false};
};

} // namespace quellora
