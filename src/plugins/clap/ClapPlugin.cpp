// SPDX-License-Identifier: MIT
#include "ClapPlugin.h"

#include <clap/plugin-features.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "StateStream.h"

namespace quellora {

namespace {

// A design is text of a few kilobytes; a stream longer than this is not one.
constexpr std::size_t MaxStateBytes = 64 * 1024 * 1024;
// Marks an empty slot in m_held and m_widthToSet. It compares unequal even to itself, so the tests
// for it go through std::isnan.
constexpr double None = NAN;
// Upper bound on the block size the engine is created for. What is longer gets split in render: a
// host block of 10000 frames without events becomes 4096, 4096 and 1808.
constexpr std::uint32_t EnginePieceFrames = 4096;

const char* Features[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                          CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor Descriptor = {
    CLAP_VERSION_INIT,
    "org.quellora.quellora",
    "Quellora",
    "Quellora",
    "https://quellora.org/",
    "",
    "",
    QUELLORA_PLUGIN_VERSION,
    "Noise through filters whose parameters follow curves over time",
    Features,
};

// strncpy leaves no terminator when the text fills the space, so the last byte is written by hand.
// Capacity must be at least 1, or capacity - 1 wraps around.
void copyText(char* to, std::size_t capacity, const char* text) {
  std::strncpy(to, text, capacity - 1);
  to[capacity - 1] = '\0';
}

} // namespace

ClapPlugin::ClapPlugin(const clap_host* host)
    : m_host(host), m_held{None, None, None}, m_widthToSet(None) {
  // m_values and m_set run in the order of paramSpecs() and have four entries each, so a parameter
  // added to the table needs both arrays to grow with it.
  const auto specs = paramSpecs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    m_values[i].store(specs[i].defaultValue, std::memory_order_relaxed);
    m_set[i].store(false, std::memory_order_relaxed);
  }
  m_plugin.desc = &Descriptor;
  // The way back from the C struct to the object: self reads it in the callbacks below.
  m_plugin.plugin_data = this;
  m_plugin.init = [](const clap_plugin*) { return true; };
  // The clap_plugin struct is a member of the object, so the host's pointer dies with this delete.
  m_plugin.destroy = [](const clap_plugin* p) { delete self(p); };
  m_plugin.activate = [](const clap_plugin* p, double sampleRate, std::uint32_t,
                         std::uint32_t maxFrames) {
    return self(p)->activate(sampleRate, maxFrames);
  };
  m_plugin.deactivate = [](const clap_plugin* p) { self(p)->deactivate(); };
  m_plugin.start_processing = [](const clap_plugin*) { return true; };
  m_plugin.stop_processing = [](const clap_plugin*) {};
  m_plugin.reset = [](const clap_plugin* p) { self(p)->reset(); };
  m_plugin.process = [](const clap_plugin* p, const clap_process* process) {
    return process ? self(p)->process(*process) : CLAP_PROCESS_ERROR;
  };
  m_plugin.get_extension = [](const clap_plugin* p, const char* id) {
    return self(p)->extension(id);
  };
  m_plugin.on_main_thread = [](const clap_plugin* p) { self(p)->onMainThread(); };
}

ClapPlugin::~ClapPlugin() {
  deactivate();
  qlr_document_release(m_document);
}

const clap_plugin_descriptor* ClapPlugin::descriptor() {
  return &Descriptor;
}

const clap_plugin* ClapPlugin::create(const clap_host* host) {
  auto* plugin = new (std::nothrow) ClapPlugin(host);
  return plugin ? &plugin->m_plugin : nullptr;
}

ClapPlugin* ClapPlugin::self(const clap_plugin* plugin) {
  return static_cast<ClapPlugin*>(plugin->plugin_data);
}

bool ClapPlugin::activate(double sampleRate, std::uint32_t maxFrames) {
  // An engine from an earlier activation goes first, or its pointer would be overwritten and lost.
  deactivate();
  // With a piece size of zero, render would loop without getting any further.
  if (maxFrames == 0)
    return false;
  // Longer blocks are rendered in pieces; the sound does not depend on them.
  maxFrames = std::min(maxFrames, EnginePieceFrames);
  const qlr_engine_config config{sizeof(qlr_engine_config), sampleRate, maxFrames, 0};
  if (qlr_engine_create(&config, &m_engine) != QLR_OK) {
    // A null m_engine is how the other methods know that the plug-in is inactive.
    m_engine = nullptr;
    return false;
  }
  if (m_document)
    qlr_engine_set_document(m_engine, m_document);
  // A new engine knows nothing of values set earlier, so they are set again, but only those the
  // host has touched: sending the default width would replace the design's own. Follow transport
  // has no engine parameter and is passed over.
  const auto specs = paramSpecs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].engineParam >= 0 && m_set[i].load(std::memory_order_relaxed))
      qlr_engine_set_param(m_engine, static_cast<qlr_param>(specs[i].engineParam),
                           m_values[i].load(std::memory_order_relaxed));
  }
  m_maxFrames = maxFrames;
  m_transport = TransportFollower(sampleRate);
  // A gain or rate still waiting is also in m_values and was set just above, and a waiting seek
  // means nothing to an engine that plays from the start.
  m_held = {None, None, None};
  m_widthToSet.store(None);
  m_replaced.store(false);
  return true;
}

void ClapPlugin::deactivate() {
  qlr_engine_destroy(m_engine);
  m_engine = nullptr;
}

void ClapPlugin::reset() {
  if (!m_engine)
    return;
  // The seek goes through m_held because the gate may be closed; process then tries it again at
  // the next block. The follower returns to 0 either way, so a host position elsewhere leads to a
  // new seek.
  m_held.seek = 0.0;
  applyHeld();
  m_transport.restart();
}

void ClapPlugin::onMainThread() {
  if (!m_engine)
    return;
  const MainGateScope gate(m_gate);
  // Taken and cleared in one step, so a width stored by the audio thread right after this stays
  // for the callback it asks for.
  const double width = m_widthToSet.exchange(None);
  if (!std::isnan(width))
    qlr_engine_set_param(m_engine, QLR_PARAM_WIDTH, width);
  qlr_engine_collect(m_engine);
}

// The tables are static and shared by the instances; a callback that needs its instance finds it
// through the plug-in pointer. An unknown id gives null, which tells the host the extension is not
// there.
const void* ClapPlugin::extension(const char* id) const {
  static const clap_plugin_params params = {
      [](const clap_plugin*) { return static_cast<std::uint32_t>(paramSpecs().size()); },
      [](const clap_plugin* p, std::uint32_t index, clap_param_info* info) {
        return info && self(p)->paramInfo(index, *info);
      },
      [](const clap_plugin* p, clap_id id, double* value) {
        return value && self(p)->paramValue(id, *value);
      },
      [](const clap_plugin*, clap_id id, double value, char* text, std::uint32_t size) {
        const auto index = paramIndex(id);
        return index && formatParam(paramSpecs()[*index], value, text, size);
      },
      [](const clap_plugin*, clap_id id, const char* text, double* value) {
        const auto index = paramIndex(id);
        if (!index || !value)
          return false;
        const auto parsed = parseParam(paramSpecs()[*index], text);
        if (parsed)
          *value = *parsed;
        return parsed.has_value();
      },
      [](const clap_plugin* p, const clap_input_events* in, const clap_output_events*) {
        self(p)->flush(in);
      },
  };
  static const clap_plugin_state state = {
      [](const clap_plugin* p, const clap_ostream* stream) { return self(p)->save(stream); },
      [](const clap_plugin* p, const clap_istream* stream) { return self(p)->load(stream); },
  };
  static const clap_plugin_audio_ports audioPorts = {
      [](const clap_plugin*, bool isInput) { return isInput ? 0u : 1u; },
      [](const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info) {
        if (isInput || index != 0 || !info)
          return false;
        info->id = 0;
        copyText(info->name, sizeof info->name, "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // There is no input port whose buffer the output could share.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
      },
  };
  // No note input: the design plays by itself (or with the transport).
  static const clap_plugin_note_ports notePorts = {
      [](const clap_plugin*, bool) { return 0u; },
      [](const clap_plugin*, std::uint32_t, bool, clap_note_port_info*) { return false; },
  };
  if (!id)
    return nullptr;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
    return &params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0)
    return &state;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
    return &audioPorts;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
    return &notePorts;
  return nullptr;
}

// Index is only the place in the table; info.id is what the host uses from then on to name the
// parameter.
bool ClapPlugin::paramInfo(std::uint32_t index, clap_param_info& info) const {
  const auto specs = paramSpecs();
  if (index >= specs.size())
    return false;
  const ParamSpec& spec = specs[index];
  info = {};
  info.id = spec.id;
  info.flags = CLAP_PARAM_IS_AUTOMATABLE;
  if (spec.kind == ParamKind::Switch)
    info.flags |= CLAP_PARAM_IS_STEPPED;
  info.cookie = nullptr;
  copyText(info.name, sizeof info.name, spec.name);
  copyText(info.module, sizeof info.module, "");
  info.min_value = spec.minValue;
  info.max_value = spec.maxValue;
  info.default_value = spec.defaultValue;
  return true;
}

// Answers from the plug-in's own copy, so a value still waiting to reach the engine already reads
// as the new one.
bool ClapPlugin::paramValue(clap_id id, double& value) const {
  const auto index = paramIndex(id);
  if (!index)
    return false;
  value = m_values[*index].load(std::memory_order_relaxed);
  return true;
}

// Records the value first and then routes it by thread: gain and rate go through m_held to the
// engine, the width goes to the main thread, and follow transport is only read back from m_values.
void ClapPlugin::setParam(clap_id id, double value) {
  const auto index = paramIndex(id);
  if (!index)
    return;
  const ParamSpec& spec = paramSpecs()[*index];
  // Besides keeping the range (a gain of 20 becomes 12), this turns away a value that is not a
  // number, which in m_held would read as nothing to do.
  const auto clamped = clampParam(spec, value);
  if (!clamped)
    return;
  m_values[*index].store(*clamped, std::memory_order_relaxed);
  m_set[*index].store(true, std::memory_order_relaxed);
  // Inactive, the value waits for activate; active, this is the audio thread.
  if (!m_engine)
    return;
  switch (static_cast<ParamId>(spec.id)) {
  case ParamId::GainDb:
    m_held.gainDb = *clamped;
    applyHeld();
    break;
  case ParamId::Rate:
    m_held.rate = *clamped;
    applyHeld();
    break;
  case ParamId::Width:
    // One slot is enough, as only the last width counts: 0.2 and then 0.6 before the callback sets
    // 0.6 alone.
    m_widthToSet.store(*clamped);
    if (m_host && m_host->request_callback)
      m_host->request_callback(m_host);
    break;
  case ParamId::FollowTransport:
    break;
  }
}

void ClapPlugin::applyHeld() {
  if (std::isnan(m_held.seek) && std::isnan(m_held.gainDb) && std::isnan(m_held.rate))
    return;
  // When the main thread is inside, m_held keeps its values and the next call tries again; process
  // makes one at the start of each block.
  if (!m_gate.tryEnterAudio())
    return;
  if (!std::isnan(m_held.seek))
    qlr_engine_seek(m_engine, m_held.seek);
  if (!std::isnan(m_held.gainDb))
    qlr_engine_set_param(m_engine, QLR_PARAM_GAIN_DB, m_held.gainDb);
  if (!std::isnan(m_held.rate))
    qlr_engine_set_param(m_engine, QLR_PARAM_RATE, m_held.rate);
  m_gate.leaveAudio();
  m_held = {None, None, None};
}

void ClapPlugin::flush(const clap_input_events* events) {
  if (!events || !events->size || !events->get)
    return;
  const std::uint32_t count = events->size(events);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header* event = events->get(events, i);
    // Only parameter values pass, although handleEvent takes transport events too: those end in
    // applyHeld, which uses m_engine without a test, and a flush may come while there is no
    // engine.
    if (event && event->space_id == CLAP_CORE_EVENT_SPACE_ID &&
        event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value))
      handleEvent(*event);
  }
}

bool ClapPlugin::save(const clap_ostream* stream) const {
  // Nothing to save before a design was loaded: the host keeps no state and
  // a new instance starts the same way.
  if (!m_document)
    return false;
  std::size_t needed = 0;
  // This call only asks for the size. An error status is accepted as long as a size came back,
  // since no buffer was given to write into.
  if (qlr_document_save(m_document, nullptr, 0, &needed) != QLR_OK && needed == 0)
    return false;
  std::string text;
  // An exception must not leave through the host's C callback.
  try {
    text.resize(needed);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (qlr_document_save(m_document, text.data(), text.size(), &needed) != QLR_OK)
    return false;
  return writeStream(stream, text.data(), needed);
}

bool ClapPlugin::load(const clap_istream* stream) {
  const auto text = readStream(stream, MaxStateBytes);
  if (!text || text->empty())
    return false;
  qlr_document* document = nullptr;
  char error[256];
  // The text is parsed before anything is replaced, so a stream that does not load leaves the
  // present design playing. It also keeps the slow part outside the gate.
  if (qlr_document_load(text->data(), text->size(), &document, error, sizeof error) != QLR_OK)
    return false;
  if (m_engine) {
    const MainGateScope gate(m_gate);
    // Frees what an earlier load left the engine done with.
    qlr_engine_collect(m_engine);
    qlr_engine_set_document(m_engine, document);
    // The follower belongs to the audio thread, so it is not touched here; process sees the flag
    // and restarts it.
    m_replaced.store(true);
  }
  qlr_document_release(m_document);
  m_document = document;
  // The document replaced is freed on the main thread once the engine let it go.
  if (m_host && m_host->request_callback)
    m_host->request_callback(m_host);
  return true;
}

clap_process_status ClapPlugin::process(const clap_process& process) {
  if (!m_engine || process.audio_outputs_count < 1 || !process.audio_outputs)
    return CLAP_PROCESS_ERROR;
  clap_audio_buffer& out = process.audio_outputs[0];
  if (!out.data32 || out.channel_count == 0)
    return CLAP_PROCESS_ERROR;
  // No channel is declared constant, not even when the block turns out silent.
  out.constant_mask = 0;
  const std::uint32_t frames = process.frames_count;
  // Another design plays from its start: a host position elsewhere seeks.
  if (m_replaced.exchange(false))
    m_transport.restart();
  applyHeld();
  // The transport given with the block holds for its first frame, so it is followed before any
  // event is handled.
  if (process.transport)
    followTransport(*process.transport);
  // Events take effect at their frame: the block is rendered in pieces
  // between them.
  std::uint32_t done = 0;
  const clap_input_events* events = process.in_events;
  const std::uint32_t count = events && events->size && events->get ? events->size(events) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header* event = events->get(events, i);
    if (!event)
      continue;
    // Keeps the cuts in order and inside the block: with 512 frames and events at 100 and 300 the
    // pieces are 100, 200 and 212 frames. An event timed before the last cut takes effect at that
    // cut, and one past the end at the end.
    const std::uint32_t at = std::clamp(event->time, done, frames);
    render(out, done, at - done);
    done = at;
    handleEvent(*event);
  }
  render(out, done, frames - done);
  // Channels past the stereo pair the port declares stay silent.
  for (std::uint32_t c = 2; c < out.channel_count; ++c)
    std::fill_n(out.data32[c], frames, 0.0f);
  return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::handleEvent(const clap_event_header& event) {
  if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
    return;
  // The size is checked before the cast, so an event shorter than the struct is never read as one.
  if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof(clap_event_param_value)) {
    const auto& change = reinterpret_cast<const clap_event_param_value&>(event);
    setParam(change.param_id, change.value);
  } else if (event.type == CLAP_EVENT_TRANSPORT && event.size >= sizeof(clap_event_transport)) {
    followTransport(reinterpret_cast<const clap_event_transport&>(event));
  }
}

bool ClapPlugin::followsTransport() const {
  const auto index = paramIndex(static_cast<clap_id>(ParamId::FollowTransport));
  // The index needs no test because FollowTransport is in the table. The threshold matches the one
  // clampParam rounds a switch with.
  return m_values[*index].load(std::memory_order_relaxed) >= 0.5;
}

void ClapPlugin::followTransport(const clap_event_transport& transport) {
  if (!followsTransport())
    return;
  const bool playing = (transport.flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
  std::optional<double> seconds;
  // CLAP sends the position as a fixed-point number, so dividing by the factor gives seconds.
  // Without a seconds timeline the optional stays empty and only play and stop are followed.
  if (transport.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
    seconds = static_cast<double>(transport.song_pos_seconds) / CLAP_SECTIME_FACTOR;
  // A time comes back only for a jump. With the follower at 2.0 s, a report of 2.0005 s is within
  // its tolerance and changes nothing, while 5.0 s seeks there.
  if (const auto seekTo = m_transport.update(playing, seconds)) {
    m_held.seek = *seekTo;
    applyHeld();
  }
}

void ClapPlugin::render(const clap_audio_buffer& out, std::uint32_t offset, std::uint32_t frames) {
  const std::uint32_t channels = std::min<std::uint32_t>(out.channel_count, 2);
  // Settled once per call, as the switch and the transport change between calls to render, when
  // process handles an event.
  const bool silent = followsTransport() && m_transport.stopped();
  while (frames > 0) {
    const std::uint32_t piece = std::min(frames, m_maxFrames);
    float* part[2] = {out.data32[0] + offset, channels > 1 ? out.data32[1] + offset : nullptr};
    // When silent, the engine is not called at all and so stands still. A piece it fails to render
    // is zeroed, so the host does not get what was in the buffer before.
    if (silent || qlr_engine_process(m_engine, part, channels, piece) != QLR_OK) {
      for (std::uint32_t c = 0; c < channels; ++c)
        std::fill_n(part[c], piece, 0.0f);
    }
    // Keeps the follower's expected position in step with the frames played. While stopped it
    // stays put, so starting again at the same place causes no seek.
    if (!silent)
      m_transport.advance(piece);
    offset += piece;
    frames -= piece;
  }
}

} // namespace quellora
