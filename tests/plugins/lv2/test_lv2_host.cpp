// SPDX-License-Identifier: MIT
// A host on liblilv that plays the installed quellora.lv2 next to an engine
// of the runtime library and compares the samples: a restored state, a
// state saved and restored into a second instance, parameters, and the
// host's transport. LV2_PATH leads with the installed tree's lib/lv2 folder,
// which QUELLORA_LV2_DIR names: the bundle found must come from there.
//
// `test_lv2_host --write-state DESIGN DIR` loads DESIGN into an instance
// through the design parameter and saves the instance's state as a state
// bundle in DIR (for jalv -l DIR); `--compare-recording DESIGN WAV` checks
// a recording of that state played from its activation.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sndfile.h>

#include "quellora/quellora.h"

namespace {

// This URI picks the plug-in out of the lilv world, and the two below key its messages and its
// state. They must be spelled exactly as the plug-in spells them, because they are compared as
// whole strings once mapped to URIDs.
constexpr const char* PluginUri = "https://quellora.org/plugins/quellora";
constexpr const char* DesignUri = "https://quellora.org/plugins/quellora#design";
constexpr const char* DocumentUri = "https://quellora.org/plugins/quellora#document";
constexpr double SampleRate = 48000.0;
// The upper limit for one run() of an instance. Its audio buffers hold exactly this many frames
// and run() copies the block from them without a check, so a test's block sizes must stay at or
// below 8192.
constexpr std::uint32_t MaxBlock = 8192;
// In bytes, for each of the two atom buffers. The vectors behind them hold 64-bit words, hence the
// division by 8 where they are sized: 16384 / 8 = 2048 words.
constexpr std::uint32_t AtomCapacity = 16384;

std::string dataFile(const char* name) {
  return std::string(QUELLORA_TEST_DATA) + "/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The document's XML form as the runtime library saves it.
std::string savedForm(const std::string& designPath) {
  qlr_document* document = nullptr;
  if (qlr_document_load_file(designPath.c_str(), &document, nullptr, 0) != QLR_OK) {
    ADD_FAILURE() << designPath << " does not load";
    return {};
  }
  // The save runs twice: with no buffer it only reports the size through needed, and the second
  // call fills a string of that size. Tests compare the result with what the plug-in stores, byte
  // for byte.
  size_t needed = 0;
  qlr_document_save(document, nullptr, 0, &needed);
  std::string text(needed, '\0');
  EXPECT_EQ(qlr_document_save(document, text.data(), text.size(), &needed), QLR_OK);
  qlr_document_release(document);
  return text;
}

// Two channels of samples.
struct Sound {
  std::vector<float> left;
  std::vector<float> right;

  std::size_t frames() const { return left.size(); }
  // Appends to what is already there, as Reference::play and Instance::run do, so an expected
  // sound can be put together in order from silent and played stretches.
  void silence(std::uint32_t frames) {
    left.insert(left.end(), frames, 0.0f);
    right.insert(right.end(), frames, 0.0f);
  }
};

// The first frame at which A and B differ, or -1 when they are the same.
long firstDifference(const Sound& a, const Sound& b) {
  // Samples are compared by their bits, not with ==, so 0.0 and -0.0 count as different and a NaN
  // equals the same NaN. When one sound is only longer, the result is the shorter length: 100 and
  // 120 frames with the same first 100 give 100.
  const std::size_t n = std::min(a.frames(), b.frames());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0) {
      return static_cast<long>(i);
    }
  }
  return a.frames() == b.frames() ? -1 : static_cast<long>(n);
}

double rms(const std::vector<float>& samples) {
  // Sums in double so that a long sound does not lose its small squares to float rounding. An
  // empty channel gives 0 instead of a division by zero.
  double sum = 0.0;
  for (float s : samples) {
    sum += static_cast<double>(s) * s;
  }
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The runtime library's engine, driven as the host drives the plug-in.
class Reference {
public:
  explicit Reference(const std::string& designPath) {
    // The first member tells the library the size of the struct the caller was built with. Rate
    // and largest block are those the plug-in's instances use, so both sides render under the same
    // conditions.
    const qlr_engine_config config{sizeof(qlr_engine_config), SampleRate, MaxBlock, 0};
    if (qlr_engine_create(&config, &m_engine) != QLR_OK) {
      ADD_FAILURE() << "qlr_engine_create failed";
      return;
    }
    setDesign(designPath);
  }
  ~Reference() { qlr_engine_destroy(m_engine); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // Replaces the design of the running engine and leaves its parameters alone. If the file does
  // not load, the test is marked failed and the engine keeps the document it had.
  void setDesign(const std::string& designPath) {
    qlr_document* document = nullptr;
    char error[256];
    if (qlr_document_load_file(designPath.c_str(), &document, error, sizeof error) != QLR_OK) {
      ADD_FAILURE() << designPath << ": " << error;
      return;
    }
    qlr_engine_set_document(m_engine, document);
    // The engine has been given the document by now, so this gives up only the reference the load
    // returned. The class itself owns nothing but the engine.
    qlr_document_release(document);
  }

  void setParam(qlr_param param, double value) { qlr_engine_set_param(m_engine, param, value); }
  void seek(double seconds) { qlr_engine_seek(m_engine, seconds); }
  // Renders in blocks of at most 512 frames, whatever sizes the plug-in is run with: 1234 frames
  // become 512, 512 and 210. Equal samples therefore also show that the sound does not depend on
  // how it is cut into blocks.
  void play(std::uint32_t frames, Sound& into) {
    while (frames > 0) {
      const std::uint32_t n = std::min<std::uint32_t>(frames, 512);
      const std::size_t at = into.frames();
      // Both vectors grow before the channel pointers are taken, since growing can move the
      // samples and leave earlier pointers dangling.
      into.left.resize(at + n);
      into.right.resize(at + n);
      float* channels[] = {into.left.data() + at, into.right.data() + at};
      EXPECT_EQ(qlr_engine_process(m_engine, channels, 2, n), QLR_OK);
      frames -= n;
    }
  }

private:
  qlr_engine* m_engine = nullptr;
};

// URIs to URIDs and back, the worker run after each block, and a log.
class Host {
public:
  // Loads every bundle that LV2_PATH reaches and then looks the plug-in up. A plug-in that is not
  // found leaves m_plugin null, which the fixture and writeState check before they create an
  // instance. The plug-in belongs to the world and is not freed on its own.
  Host() {
    m_world = lilv_world_new();
    lilv_world_load_all(m_world);
    LilvNode* uri = lilv_new_uri(m_world, PluginUri);
    m_plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), uri);
    lilv_node_free(uri);
    // LV2 calls back through plain C function pointers, so the lambdas capture nothing and get the
    // host through the handle. The handles and the feature structs hold addresses inside this
    // object, which is why a Host can be neither copied nor assigned.
    m_map = {this,
             [](LV2_URID_Map_Handle h, const char* u) { return static_cast<Host*>(h)->urid(u); }};
    m_unmap = {this,
               [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Host*>(h)->uri(id); }};
    m_schedule = {this, [](LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data) {
                    auto* bytes = static_cast<const std::uint8_t*>(data);
                    // The plug-in's data is valid only during this call, so the job is copied.
                    // Nothing is worked on here: the job waits in m_jobs until runWorker is called
                    // after the block, which makes the moment a change takes effect the same in
                    // each run of a test.
                    static_cast<Host*>(h)->m_jobs.emplace_back(bytes, bytes + size);
                    return LV2_WORKER_SUCCESS;
                  }};
    m_log = {this, &Host::printLog, &Host::vprintLog};
    m_mapFeature = {LV2_URID__map, &m_map};
    m_unmapFeature = {LV2_URID__unmap, &m_unmap};
    m_scheduleFeature = {LV2_WORKER__schedule, &m_schedule};
    m_logFeature = {LV2_LOG__log, &m_log};
  }
  // Instances, nodes and states made from this world must be gone by now. Tests get this by
  // keeping them as locals or freeing them before they return, while the host is a member of the
  // fixture.
  ~Host() { lilv_world_free(m_world); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  LilvWorld* world() const { return m_world; }
  const LilvPlugin* plugin() const { return m_plugin; }
  LV2_URID_Map* map() { return &m_map; }
  LV2_URID_Unmap* unmap() { return &m_unmap; }
  const LV2_Feature* const* features() const { return m_features; }
  const std::vector<std::string>& logged() const { return m_logged; }

  // An id is the position in m_uris plus one, because LV2 reserves 0 for no URID: the first URI
  // asked for gets 1, the second 2. Entries are not removed or reordered, so an id keeps its
  // meaning for the host's lifetime, but it means nothing to another Host.
  LV2_URID urid(const char* uri) {
    auto found = std::find(m_uris.begin(), m_uris.end(), uri);
    if (found == m_uris.end()) {
      m_uris.emplace_back(uri);
      return static_cast<LV2_URID>(m_uris.size());
    }
    return static_cast<LV2_URID>(found - m_uris.begin() + 1);
  }
  // The inverse of urid(): id 1 is entry 0. Zero and ids not handed out yet give null.
  const char* uri(LV2_URID id) const {
    return id >= 1 && id <= m_uris.size() ? m_uris[id - 1].c_str() : nullptr;
  }

  // The jobs the plug-in scheduled, done, and their answers delivered.
  void runWorker(LV2_Handle handle, const LV2_Worker_Interface* worker) {
    std::vector<std::vector<std::uint8_t>> jobs;
    // Taking the whole queue first lets work() schedule further jobs without changing the list
    // being walked. Such jobs stay in m_jobs until the next call, that is, after the next block.
    jobs.swap(m_jobs);
    std::vector<std::vector<std::uint8_t>> answers;
    // Answers are copied for the same reason as jobs and are kept until all jobs are done. Only
    // then does work_response see them, in the order they were given, on the same thread as run().
    const auto respond = [](LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data) {
      auto* bytes = static_cast<const std::uint8_t*>(data);
      static_cast<std::vector<std::vector<std::uint8_t>>*>(h)->emplace_back(bytes, bytes + size);
      return LV2_WORKER_SUCCESS;
    };
    for (const auto& job : jobs) {
      worker->work(handle, respond, &answers, static_cast<std::uint32_t>(job.size()), job.data());
    }
    for (const auto& answer : answers) {
      worker->work_response(handle, static_cast<std::uint32_t>(answer.size()), answer.data());
    }
  }

private:
  static int printLog(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vprintLog(handle, type, format, args);
    va_end(args);
    return n;
  }
  // Keeps each message for the tests to examine and echoes it to stderr. The buffer cuts a message
  // after 1023 characters, while the returned count is the full length as vsnprintf reports it.
  static int vprintLog(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    static_cast<Host*>(handle)->m_logged.emplace_back(text);
    std::fprintf(stderr, "plug-in: %s", text);
    return n;
  }

  LilvWorld* m_world = nullptr;
  const LilvPlugin* m_plugin = nullptr;
  std::vector<std::string> m_uris;
  std::vector<std::vector<std::uint8_t>> m_jobs;
  std::vector<std::string> m_logged;
  LV2_URID_Map m_map;
  LV2_URID_Unmap m_unmap;
  LV2_Worker_Schedule m_schedule;
  LV2_Log_Log m_log;
  LV2_Feature m_mapFeature, m_unmapFeature, m_scheduleFeature, m_logFeature;
  // The feature list LV2 passes around is an array of pointers closed by a null entry. It points
  // at the members declared above, so it is valid as soon as the constructor has filled them in.
  const LV2_Feature* m_features[5] = {&m_mapFeature, &m_unmapFeature, &m_scheduleFeature,
                                      &m_logFeature, nullptr};
};

// An event for the control port, written at a frame of the block.
struct Event {
  // Counted from the start of the block, so it must be below the block's frame count. run() writes
  // events in the order given and does not sort them; with several in one block, list them by
  // rising frame.
  std::uint32_t frame;
  // Must forge exactly one complete atom. run() has just written the time stamp, and the atom that
  // follows becomes that event's body.
  std::function<void(LV2_Atom_Forge&)> write;
};

// One instance of the plug-in with its port buffers.
class Instance {
public:
  explicit Instance(Host& host) : m_host(host) {
    m_instance = lilv_plugin_instantiate(host.plugin(), SampleRate, host.features());
    // A constructor cannot stop the test, so a failure here is recorded and the pointers stay
    // null. valid() tells a test whether it may go on with the instance.
    if (!m_instance) {
      ADD_FAILURE() << "the plug-in does not instantiate";
      return;
    }
    m_worker = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(m_instance, LV2_WORKER__interface));
    m_state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(m_instance, LV2_STATE__interface));
    EXPECT_NE(m_worker, nullptr);
    EXPECT_NE(m_state, nullptr);
    // The buffers get their final size before connect() hands their addresses to the plug-in.
    // Resizing one later could move it and leave the port pointing at freed memory.
    m_left.resize(MaxBlock);
    m_right.resize(MaxBlock);
    m_control.resize(AtomCapacity / 8);
    m_notify.resize(AtomCapacity / 8);
    lv2_atom_forge_init(&m_forge, host.map());
    connect("control", m_control.data());
    connect("notify", m_notify.data());
    connect("out_l", m_left.data());
    connect("out_r", m_right.data());
    // Two loops on purpose: the first adds all controls with their defaults, the second connects
    // them. Connecting while the vector still grows would hand out addresses that the next
    // emplace_back may invalidate.
    for (const char* symbol : {"gain", "rate", "width", "follow"}) {
      m_controls.emplace_back(symbol, defaultValue(symbol));
    }
    for (auto& [symbol, value] : m_controls) {
      connect(symbol.c_str(), &value);
    }
  }
  ~Instance() {
    if (m_instance) {
      // LV2 pairs deactivate with activate, so an instance that was only restored or saved and
      // never activated is freed directly.
      if (m_active) {
        lilv_instance_deactivate(m_instance);
      }
      lilv_instance_free(m_instance);
    }
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool valid() const { return m_instance && m_worker && m_state; }
  void activate() {
    lilv_instance_activate(m_instance);
    m_active = true;
  }
  // Returns the very float the port is connected to, so an assignment is what the plug-in reads in
  // its next run. An unknown symbol throws, which makes a misspelt name end the test instead of
  // changing nothing.
  float& control(const std::string& symbol) {
    for (auto& [name, value] : m_controls) {
      if (name == symbol) {
        return value;
      }
    }
    throw std::runtime_error("no control port " + symbol);
  }

  // One block: the events into the control port, the block rendered into
  // Into, then the worker; returns the notify port's events.
  std::vector<std::string> run(std::uint32_t frames, Sound& into,
                               const std::vector<Event>& events = {}) {
    // The forge starts again at the front of the control buffer for each block, so events of the
    // block before are not played twice. A block without events still gets a valid, empty
    // sequence.
    lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<std::uint8_t*>(m_control.data()),
                              AtomCapacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
    for (const Event& event : events) {
      lv2_atom_forge_frame_time(&m_forge, event.frame);
      event.write(m_forge);
    }
    // Closes the sequence that the events were written into. The event bodies pop their own
    // frames, so this must be the last pop.
    lv2_atom_forge_pop(&m_forge, &sequence);
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(m_notify.data());
    // Before a run, an atom output port tells the plug-in how much room it has: a Chunk whose size
    // is the space after the atom header, here 16384 - 8 = 16376 bytes. The plug-in writes its
    // sequence over this, so it has to be set again for each block.
    notify->atom.type = m_host.urid(LV2_ATOM__Chunk);
    notify->atom.size = AtomCapacity - sizeof(LV2_Atom);

    lilv_instance_run(m_instance, frames);
    into.left.insert(into.left.end(), m_left.begin(), m_left.begin() + frames);
    into.right.insert(into.right.end(), m_right.begin(), m_right.begin() + frames);
    // Read before the worker runs. What a worker job changes can be heard and reported from the
    // next block at the earliest, and the expected sounds in the tests count their blocks by that
    // rule.
    std::vector<std::string> notes = notifications(notify);
    m_host.runWorker(lilv_instance_get_handle(m_instance), m_worker);
    return notes;
  }

  // Blocks of the sizes in Pattern, repeated, until Frames are rendered.
  void play(std::uint32_t frames, const std::vector<std::uint32_t>& pattern, Sound& into) {
    // Walks the pattern in a circle and cuts the last block to what is left: 145234 frames in
    // blocks of 4096 are 35 full blocks and one of 1874. The pattern must not be empty, and a
    // pattern of zeros alone would not end.
    for (std::size_t i = 0; frames > 0; ++i) {
      const std::uint32_t n = std::min(frames, pattern[i % pattern.size()]);
      run(n, into);
      frames -= n;
    }
  }

  // The instance's state; a state to be saved as a bundle needs the
  // bundle's folder.
  LilvState* saveState(const char* dir = nullptr) {
    // The control values are collected through portValue and the rest through the plug-in's own
    // save. The folder serves for copied files, links and the saved bundle alike; without one the
    // state lives in memory. The caller frees the result with lilv_state_free.
    return lilv_state_new_from_instance(m_host.plugin(), m_instance, m_host.map(), nullptr, dir,
                                        dir, dir, &Instance::portValue, this, 0, m_host.features());
  }
  // What the plug-in's save stores as the document.
  std::string savedDocument() {
    // Calls the plug-in's save directly instead of going through lilv, so the test sees the stored
    // bytes themselves. The text stays empty if the plug-in stores no document as a string.
    struct Store {
      Host* host;
      std::string text;
    } store{&m_host, {}};
    const auto keep = [](LV2_State_Handle handle, std::uint32_t key, const void* value, size_t size,
                         std::uint32_t type, std::uint32_t) {
      auto* s = static_cast<Store*>(handle);
      // Other properties are accepted and dropped, since the plug-in may store more than the
      // document and must not see an error for it.
      if (key == s->host->urid(DocumentUri) && type == s->host->urid(LV2_ATOM__String)) {
        // A string atom's size counts the closing zero, which is left off the text: 101 stored
        // bytes give 100 characters. The test for 0 keeps the subtraction from wrapping round.
        s->text.assign(static_cast<const char*>(value), size > 0 ? size - 1 : 0);
      }
      return LV2_STATE_SUCCESS;
    };
    m_state->save(lilv_instance_get_handle(m_instance), keep, &store, 0, m_host.features());
    return store.text;
  }
  // The plug-in's restore with Text as the document, as a host's state
  // would hand it over.
  LV2_State_Status restoreDocument(const std::string& text) {
    struct Saved {
      Host* host;
      const std::string* text;
    } saved{&m_host, &text};
    const auto retrieve = [](LV2_State_Handle handle, std::uint32_t key, size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) -> const void* {
      auto* s = static_cast<Saved*>(handle);
      // Only the document is offered. For other keys null says that the state has no such
      // property. The size reported below includes the closing zero, the counterpart of what
      // savedDocument strips.
      if (key != s->host->urid(DocumentUri)) {
        return nullptr;
      }
      *size = s->text->size() + 1;
      *type = s->host->urid(LV2_ATOM__String);
      *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
      return s->text->c_str();
    };
    return m_state->restore(lilv_instance_get_handle(m_instance), retrieve, &saved, 0,
                            m_host.features());
  }
  void restoreState(const LilvState* state) {
    // Also writes the saved control values into m_controls through setPortValue. A test that wants
    // other values must therefore assign them after this call, or they are overwritten.
    lilv_state_restore(state, m_instance, &Instance::setPortValue, this, 0, m_host.features());
  }

private:
  // Reads the default from the plug-in's description, so the tests start from the values a host
  // would show. A port that declares none starts at 0.
  float defaultValue(const char* symbol) {
    LilvNode* name = lilv_new_string(m_host.world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(m_host.plugin(), name);
    lilv_node_free(name);
    LilvNode* value = nullptr;
    lilv_port_get_range(m_host.plugin(), port, &value, nullptr, nullptr);
    const float result = value ? lilv_node_as_float(value) : 0.0f;
    lilv_node_free(value);
    return result;
  }
  void connect(const char* symbol, void* data) {
    LilvNode* name = lilv_new_string(m_host.world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(m_host.plugin(), name);
    lilv_node_free(name);
    // An ASSERT returns only from this function. The constructor goes on with the other ports, and
    // the test is marked as failed.
    ASSERT_NE(port, nullptr) << "no port " << symbol;
    lilv_instance_connect_port(m_instance, lilv_port_get_index(m_host.plugin(), port), data);
  }
  // Each patch:Set on the notify port as "PROPERTY=VALUE".
  std::vector<std::string> notifications(const LV2_Atom_Sequence* notify) {
    std::vector<std::string> notes;
    LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      // Sequences may carry other objects, and only patch:Set messages are of interest. The loop
      // macro does the stepping, so continue still moves to the next event.
      if (object->body.otype != m_host.urid(LV2_PATCH__Set)) {
        continue;
      }
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      // The list of keys and targets ends with 0. A key the object lacks leaves its pointer null,
      // and such a message is passed over, as is one whose value is not a path.
      lv2_atom_object_get(object, m_host.urid(LV2_PATCH__property), &property,
                          m_host.urid(LV2_PATCH__value), &value, 0);
      if (property && value && value->type == m_host.urid(LV2_ATOM__Path)) {
        notes.push_back(
            std::string(m_host.uri(reinterpret_cast<const LV2_Atom_URID*>(property)->body)) + "=" +
            static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
      }
    }
    return notes;
  }
  static const void* portValue(const char* symbol, void* self, std::uint32_t* size,
                               std::uint32_t* type) {
    auto* instance = static_cast<Instance*>(self);
    *size = sizeof(float);
    *type = instance->m_host.urid(LV2_ATOM__Float);
    // The value is not copied: lilv gets the address of the control itself and reads it while the
    // state is being made.
    return &instance->control(symbol);
  }
  static void setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                           std::uint32_t type) {
    auto* instance = static_cast<Instance*>(self);
    // Accepts only a float of the right size, so a value of another type leaves the control as it
    // was.
    if (size == sizeof(float) && type == instance->m_host.urid(LV2_ATOM__Float)) {
      std::memcpy(&instance->control(symbol), value, sizeof(float));
    }
  }

  // Held by reference and used by the destructor's surroundings as well as by each run, so the
  // host must be declared before its instances and outlive them.
  Host& m_host;
  LilvInstance* m_instance = nullptr;
  const LV2_Worker_Interface* m_worker = nullptr;
  const LV2_State_Interface* m_state = nullptr;
  bool m_active = false;
  LV2_Atom_Forge m_forge;
  std::vector<std::uint64_t> m_control; // 64-bit aligned, as atoms must be
  std::vector<std::uint64_t> m_notify;
  std::vector<float> m_left;
  std::vector<float> m_right;
  // The plug-in holds the addresses of these floats from construction on. Values may change at
  // will, but nothing may be added or removed.
  std::vector<std::pair<std::string, float>> m_controls;
};

Event patchSetDesign(Host& host, std::uint32_t frame, const std::string& path) {
  // The path is captured by value because the message is written later, inside run(), when the
  // caller's string may be gone. The host is captured by reference and must be the one the
  // instance was made with, since the URIDs come from its table.
  return {frame, [&host, path](LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, host.urid(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, host.urid(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, host.urid(DesignUri));
            lv2_atom_forge_key(&forge, host.urid(LV2_PATCH__value));
            lv2_atom_forge_path(&forge, path.c_str(), static_cast<std::uint32_t>(path.size()));
            lv2_atom_forge_pop(&forge, &object);
          }};
}

// Two different frames: the first is where in the block the message arrives, the second where the
// transport stands at that moment. Speed 1 means rolling and 0 stopped. The position is forged as
// a long and the speed as a float.
Event position(Host& host, std::uint32_t frame, std::int64_t transportFrame, float speed) {
  return {frame, [&host, transportFrame, speed](LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, host.urid(LV2_TIME__Position));
            lv2_atom_forge_key(&forge, host.urid(LV2_TIME__frame));
            lv2_atom_forge_long(&forge, transportFrame);
            lv2_atom_forge_key(&forge, host.urid(LV2_TIME__speed));
            lv2_atom_forge_float(&forge, speed);
            lv2_atom_forge_pop(&forge, &object);
          }};
}

// Loads Design into Loader through a patch:Set of the design parameter;
// false unless the plug-in reports it back as its design.
bool loadDesign(Host& host, Instance& loader, const std::string& design) {
  if (!loader.valid()) {
    return false;
  }
  loader.activate();
  Sound ignored;
  // Two blocks are needed. The message arrives in the first, the worker loads the file after it,
  // and the report appears on the notify port of the second. The instance is left active with 128
  // frames played.
  loader.run(64, ignored, {patchSetDesign(host, 10, design)});
  const auto notes = loader.run(64, ignored);
  // Compares the whole list, so a missing report, a second one or a different path all count as
  // failure.
  if (notes != std::vector<std::string>{std::string(DesignUri) + "=" + design}) {
    std::fprintf(stderr, "the plug-in does not report %s as its design\n", design.c_str());
    return false;
  }
  return true;
}

// The state of an instance whose design came in through the design
// parameter, written out as a session would and read back; null if the
// design did not arrive.
LilvState* stateWithDesign(Host& host, const std::string& design) {
  Instance loader(host);
  if (!loadDesign(host, loader, design)) {
    return nullptr;
  }
  LilvState* state = loader.saveState();
  // The way through text shows that the state holds all it needs without the live instance, which
  // is destroyed when this function returns. The caller owns the state that is read back and frees
  // it.
  char* text = lilv_state_to_string(host.world(), host.map(), host.unmap(), state,
                                    "urn:quellora:test-state", nullptr);
  lilv_state_free(state);
  LilvState* reread = lilv_state_new_from_string(host.world(), host.map(), text);
  lilv_free(text);
  return reread;
}

class Lv2Host : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(host.plugin(), nullptr) << PluginUri << " is not found in LV2_PATH";
    const char* lv2Path = std::getenv("QUELLORA_LV2_DIR");
    ASSERT_NE(lv2Path, nullptr) << "QUELLORA_LV2_DIR names the installed tree's lib/lv2";
    const char* bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(host.plugin()));
    char* bundlePath = lilv_file_uri_parse(bundle, nullptr);
    // The path from lilv ends in a slash and the comparison is by text, so QUELLORA_LV2_DIR must
    // be given without a trailing slash and in the same spelling as the entry in LV2_PATH.
    EXPECT_EQ(std::string(bundlePath), std::string(lv2Path) + "/quellora.lv2/")
        << "the bundle is not the installed one";
    lilv_free(bundlePath);
  }

  // GoogleTest builds a new fixture for each test, so URIDs, queued jobs and logged messages do
  // not carry over from one test to the next.
  Host host;
};

TEST_F(Lv2Host, RestoredStatePlaysTheRuntimeEnginesSamplesInAnyBlockSizes) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  // 145234 frames, chosen here so that the larger block sizes do not divide it: 64 leaves a last
  // block of 18 frames, 256 one of 82 and 8192 one of 5970. Short last blocks are thus compared
  // too.
  const std::uint32_t frames = 3 * 48000 + 1234;
  Sound expected;
  Reference(design).play(frames, expected);

  const std::vector<std::vector<std::uint32_t>> patterns = {
      {1}, {64}, {256}, {4096}, {8192}, {1, 127, 1024, 3, 4096, 333, 8192, 17}};
  for (const auto& pattern : patterns) {
    SCOPED_TRACE("first block size " + std::to_string(pattern.front()));
    // A new instance for each pattern, restored before it is activated, so each starts at the
    // design's first frame as the reference does.
    Instance instance(host);
    ASSERT_TRUE(instance.valid());
    instance.restoreState(state);
    instance.activate();
    Sound played;
    instance.play(frames, pattern, played);
    EXPECT_EQ(firstDifference(played, expected), -1);
  }
  lilv_state_free(state);
}

TEST_F(Lv2Host, SavedStateRestoredIntoASecondInstancePlaysTheSameSamples) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  const std::uint32_t frames = 2 * 48000;
  Instance first(host);
  first.restoreState(state);
  // Set after the restore, which would otherwise put the saved gain back. The second instance must
  // then get -4.5 from the saved state alone.
  first.control("gain") = -4.5f;
  first.activate();
  Sound fromFirst;
  first.play(frames, {256}, fromFirst);

  // The state is the design's saved form, however long the instance played.
  EXPECT_EQ(first.savedDocument(), savedForm(design));
  LilvState* saved = first.saveState();
  char* text = lilv_state_to_string(host.world(), host.map(), host.unmap(), saved,
                                    "urn:quellora:second", nullptr);
  LilvState* reread = lilv_state_new_from_string(host.world(), host.map(), text);
  lilv_free(text);
  Instance second(host);
  second.restoreState(reread);
  EXPECT_EQ(second.control("gain"), -4.5f);
  second.activate();
  Sound fromSecond;
  // Block sizes differ from the first instance's 256 on purpose: pairs of 1000 and 24, with the
  // last block cut to 768 after 93 pairs. Equal sound then cannot come from equal block borders.
  second.play(frames, {1000, 24}, fromSecond);
  EXPECT_EQ(firstDifference(fromSecond, fromFirst), -1);
  lilv_state_free(reread);
  lilv_state_free(saved);
  lilv_state_free(state);
}

TEST_F(Lv2Host, ControlPortsActAsTheRuntimeEnginesParameters) {
  struct Case {
    float gainDb, rate, width;
  };
  // Each case moves a different control or mixes them. The values are exact in float as well as in
  // double, so the port and the library's double parameter carry the same number and the samples
  // can be compared bit by bit.
  const Case cases[] = {
      {-4.5f, 1.0f, 1.0f}, {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}, {3.0f, 2.0f, 0.25f}};
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gainDb) + " rate " + std::to_string(c.rate) +
                 " width " + std::to_string(c.width));
    Reference reference(design);
    reference.setParam(QLR_PARAM_GAIN_DB, c.gainDb);
    reference.setParam(QLR_PARAM_RATE, c.rate);
    reference.setParam(QLR_PARAM_WIDTH, c.width);
    Sound expected;
    reference.play(48000, expected);
    Instance instance(host);
    instance.restoreState(state);
    // Both sides get their values before they render a frame. A value set later would reach the
    // plug-in's engine one block late through the worker.
    instance.control("gain") = c.gainDb;
    instance.control("rate") = c.rate;
    instance.control("width") = c.width;
    instance.activate();
    Sound played;
    instance.play(48000, {300}, played);
    EXPECT_EQ(firstDifference(played, expected), -1);
    // With width 0 the two channels must be the same, which is checked on the plug-in's sound
    // itself and not only against the reference.
    if (c.width == 0.0f) {
      EXPECT_EQ(played.left, played.right);
    }
  }
  lilv_state_free(state);
}

// A control moved while the plug-in plays: run() hands the change to the
// worker, which sets it after the block (this host's worker runs between
// blocks); the engine ramps it from there.
TEST_F(Lv2Host, AControlMovedWhilePlayingReachesTheEngineThroughTheWorker) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  const std::uint32_t block = 480;
  Instance instance(host);
  instance.restoreState(state);
  instance.activate();
  Sound played;
  instance.play(10 * block, {block}, played);
  instance.control("gain") = -9.0f;
  instance.control("width") = 0.5f;
  instance.play(10 * block, {block}, played);
  instance.control("rate") = 0.25f;
  instance.play(10 * block, {block}, played);

  Reference reference(design);
  Sound expected;
  // Eleven blocks, not ten: the new gain and width are first seen in the eleventh, and the worker
  // sets them after it. The rate likewise comes one block late, so the stretches are 11, 10 and 9
  // blocks, together the 30 that were played.
  reference.play(11 * block, expected);
  reference.setParam(QLR_PARAM_GAIN_DB, -9.0);
  reference.setParam(QLR_PARAM_WIDTH, 0.5);
  reference.play(10 * block, expected);
  reference.setParam(QLR_PARAM_RATE, 0.25);
  reference.play(9 * block, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
  lilv_state_free(state);
}

// Following the transport: it rolls from 0, jumps to 2 s within a block
// (the worker seeks after that block), stops (silence from the frame it
// stops at), and rolls on from where it stopped.
TEST_F(Lv2Host, FollowsTheHostsTransportThroughAJumpAndAStop) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  const std::uint32_t block = 512;
  const std::int64_t jumpTo = 96000;
  Instance instance(host);
  instance.restoreState(state);
  instance.control("follow") = 1.0f;
  instance.activate();
  Sound played;
  // Stopped at 0 until the host says otherwise.
  instance.run(block, played);
  instance.run(block, played, {position(host, 0, 0, 1.0f)});
  for (int i = 0; i < 40; ++i) {
    instance.run(block, played);
  }
  // The jump arrives at frame 200, but the engine keeps playing the old stretch to the end of this
  // block, since the seek is the worker's job.
  instance.run(block, played, {position(host, 200, jumpTo, 1.0f)});
  for (int i = 0; i < 40; ++i) {
    instance.run(block, played);
  }
  // Where the transport stands at the stop: 312 frames from the jump to the end of its block, 40
  // whole blocks and 100 frames more, so 96000 + 312 + 20480 + 100 = 116892.
  const std::int64_t stoppedAt = jumpTo + 312 + 40 * block + 100;
  instance.run(block, played, {position(host, 100, stoppedAt, 0.0f)});
  for (int i = 0; i < 10; ++i) {
    instance.run(block, played);
  }
  instance.run(block, played, {position(host, 0, stoppedAt, 1.0f)});
  for (int i = 0; i < 40; ++i) {
    instance.run(block, played);
  }

  Reference reference(design);
  Sound expected;
  // The first block is silent, as nothing has said yet that the transport rolls. The 42 blocks
  // after it are the one that starts, the 40 that follow and the one in which the jump arrives.
  expected.silence(block);
  reference.play(42 * block, expected);
  reference.seek(static_cast<double>(jumpTo) / SampleRate);
  reference.play(40 * block + 100, expected);
  // The stop takes effect within its block at frame 100, so 512 - 100 = 412 frames of that block
  // are silent, and then the ten stopped blocks.
  expected.silence(412 + 10 * block);
  // No seek comes before this: after the stop the sound must go on with the next sample. The 41
  // blocks are the one that starts again and the 40 after it.
  reference.play(41 * block, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
  // Two silent sounds would pass the comparison above, so this makes sure that something was
  // played.
  EXPECT_GT(rms(played.left), 0.0);
  lilv_state_free(state);
}

// A design loaded while following: it starts from its beginning in the
// engine, and the next block moves it to where the transport stands.
TEST_F(Lv2Host, ADesignLoadedWhileFollowingMovesToTheTransportsPosition) {
  const std::string first = dataFile("play_sweep.crv");
  const std::string second = dataFile("play_nofilters.crv");
  LilvState* state = stateWithDesign(host, first);
  ASSERT_NE(state, nullptr);
  const std::uint32_t block = 512;
  Instance instance(host);
  instance.restoreState(state);
  instance.control("follow") = 1.0f;
  instance.activate();
  Sound played;
  instance.run(block, played, {position(host, 0, 0, 1.0f)});
  instance.play(21 * block, {block}, played);
  const auto notes = instance.run(block, played, {patchSetDesign(host, 0, second)});
  // The file is loaded only after this block, so its report belongs to the next one.
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(instance.run(block, played),
            std::vector<std::string>{std::string(DesignUri) + "=" + second});
  instance.play(20 * block, {block}, played);

  Reference reference(first);
  Sound expected;
  // The old design plays through the 23rd block, in which the message arrives. The new one then
  // plays one block from its beginning before the seek takes hold.
  reference.play(23 * block, expected);
  reference.setDesign(second);
  reference.play(block, expected);
  // The target is the transport's position at the start of the 24th block, where the new design is
  // first played: 23 * 512 = 11776 frames, about 0.245 s. The seek itself comes after that block.
  reference.seek(23.0 * block / SampleRate);
  reference.play(20 * block, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
  EXPECT_EQ(instance.savedDocument(), savedForm(second));
  lilv_state_free(state);
}

TEST_F(Lv2Host, WithoutFollowingItIgnoresTheTransport) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  Instance instance(host);
  instance.restoreState(state);
  instance.activate();
  Sound played;
  // Followed, this message would stop the sound and the next would move it to 2 s. The expected
  // sound is instead 4608 frames played straight through.
  instance.run(256, played, {position(host, 0, 48000, 0.0f)});
  instance.run(256, played, {position(host, 10, 96000, 1.0f)});
  instance.play(4096, {256}, played);
  Sound expected;
  Reference(design).play(256 + 256 + 4096, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
  lilv_state_free(state);
}

TEST_F(Lv2Host, ADesignThatCannotBeLoadedKeepsTheOneThatPlays) {
  const std::string design = dataFile("play_sweep.crv");
  LilvState* state = stateWithDesign(host, design);
  ASSERT_NE(state, nullptr);
  Instance instance(host);
  instance.restoreState(state);
  instance.activate();
  Sound played;
  const auto notes =
      instance.run(256, played, {patchSetDesign(host, 0, dataFile("no_such_design.crv"))});
  EXPECT_TRUE(notes.empty());
  // A second block gives an answer from the worker the chance to act, so the comparison also
  // covers the blocks after the failed load.
  instance.run(256, played);
  instance.play(4096, {256}, played);
  Sound expected;
  Reference(design).play(256 + 256 + 4096, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
  EXPECT_EQ(instance.savedDocument(), savedForm(design));
  ASSERT_FALSE(host.logged().empty());
  // The last message in the log must name the file, so that a user can tell which design was
  // refused.
  EXPECT_NE(host.logged().back().find("no_such_design.crv"), std::string::npos);
  lilv_state_free(state);
}

// A state's document in the older text form plays as the design and is
// saved in the XML form; a text that is no document is refused and the
// design before stays.
TEST_F(Lv2Host, RestoreTakesEitherFileFormAndRefusesWhatIsNoDocument) {
  const std::string oldForm = dataFile("old_form.crv");
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  EXPECT_EQ(instance.restoreDocument(readFile(oldForm)), LV2_STATE_SUCCESS);
  EXPECT_EQ(instance.savedDocument(), savedForm(oldForm));
  EXPECT_NE(instance.restoreDocument("<noise version=\"0.1\"><amplitude>"), LV2_STATE_SUCCESS);
  EXPECT_NE(instance.restoreDocument(""), LV2_STATE_SUCCESS);
  // Asked again after the refusals, since a restore that fails must leave the earlier document in
  // place and not a half-read or empty one.
  EXPECT_EQ(instance.savedDocument(), savedForm(oldForm));
  instance.activate();
  Sound played;
  instance.play(48000, {333}, played);
  Sound expected;
  Reference(oldForm).play(48000, expected);
  EXPECT_EQ(firstDifference(played, expected), -1);
}

// A patch:Get of the design parameter is answered with the file last loaded.
TEST_F(Lv2Host, APatchGetIsAnsweredWithTheDesignsPath) {
  const std::string design = dataFile("play_sweep.crv");
  Instance instance(host);
  ASSERT_TRUE(loadDesign(host, instance, design));
  Sound ignored;
  // The list is read before the worker runs, so the answer must be written by the same run() that
  // receives the request.
  const auto notes = instance.run(
      64, ignored, {{5, [this](LV2_Atom_Forge& forge) {
                       LV2_Atom_Forge_Frame object;
                       lv2_atom_forge_object(&forge, &object, 0, host.urid(LV2_PATCH__Get));
                       lv2_atom_forge_key(&forge, host.urid(LV2_PATCH__property));
                       lv2_atom_forge_urid(&forge, host.urid(DesignUri));
                       lv2_atom_forge_pop(&forge, &object);
                     }}});
  EXPECT_EQ(notes, std::vector<std::string>{std::string(DesignUri) + "=" + design});
}

// The design at DESIGN loaded through the design parameter, saved as the
// state bundle DIR/manifest.ttl and DIR/state.ttl.
int writeState(const char* design, const char* dir) {
  // This mode runs without the fixture, so it makes its own host and checks for the plug-in
  // itself. The host is declared before the loader and is therefore destroyed after it.
  Host host;
  if (!host.plugin()) {
    std::fprintf(stderr, "test_lv2_host: %s is not found in LV2_PATH\n", PluginUri);
    return 1;
  }
  Instance loader(host);
  if (!loadDesign(host, loader, design)) {
    return 1;
  }
  // The state is made with the same folder it is saved to below, so that files it refers to are
  // placed with the bundle.
  LilvState* state = loader.saveState(dir);
  const int status =
      lilv_state_save(host.world(), host.map(), host.unmap(), state, nullptr, dir, "state.ttl");
  lilv_state_free(state);
  return status == 0 ? 0 : 1;
}

// Where the recording's first frames stand in Expected (exactly equal), or
// -1.
long alignment(const Sound& recording, std::size_t from, const Sound& expected) {
  constexpr std::size_t Window = 256;
  if (recording.frames() < from + Window) {
    return -1;
  }
  // Tries each start in turn and returns the first at which 256 frames in a row agree in both
  // channels. The bound on the window keeps the reads inside the expected sound.
  for (std::size_t at = 0; at + Window <= expected.frames(); ++at) {
    std::size_t i = 0;
    while (i < Window && recording.left[from + i] == expected.left[at + i] &&
           recording.right[from + i] == expected.right[at + i]) {
      ++i;
    }
    if (i == Window) {
      // Moves the match back to the recording's frame 0: a match at 5000 with from = 300 gives
      // 4700. If more silence leads the recording than sound stands before the match, the result
      // is negative, and the caller treats that as not found.
      return static_cast<long>(at) - static_cast<long>(from);
    }
  }
  return -1;
}

// A recording of the plug-in as jalv played DESIGN from its activation on:
// not silence, and the C API's sound of the same stretch of the design. The
// recording starts at a frame nobody chose; it is found by the samples, and
// the levels are compared over the stretch (a few frames a busy machine
// lost on the way to the file would change them little).
int compareRecording(const char* design, const char* wav) {
  // libsndfile wants the struct zeroed before a file is opened for reading and fills it in from
  // the header.
  SF_INFO info{};
  SNDFILE* file = sf_open(wav, SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "test_lv2_host: %s: %s\n", wav, sf_strerror(nullptr));
    return 1;
  }
  if (info.channels != 2 || info.samplerate != 48000 || info.frames < 48000) {
    std::fprintf(stderr, "test_lv2_host: %s has %d channels at %d Hz, %ld frames\n", wav,
                 info.channels, info.samplerate, static_cast<long>(info.frames));
    sf_close(file);
    return 1;
  }
  // The samples come interleaved, left then right, so a frame takes two floats, while
  // sf_readf_float counts in frames.
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  Sound recording;
  for (std::size_t i = 0; i < frames.size(); i += 2) {
    recording.left.push_back(frames[i]);
    recording.right.push_back(frames[i + 1]);
  }
  const double recorded = rms(recording.left);
  // The floor keeps the logarithm finite when all samples are zero; such a recording is printed as
  // -240 dBFS. The limit below, 1e-4, corresponds to -80 dBFS.
  std::printf("recording: %ld frames, RMS %.2f dBFS (left)\n", static_cast<long>(info.frames),
              20.0 * std::log10(std::max(recorded, 1e-12)));
  if (recorded < 1e-4) {
    std::fprintf(stderr, "test_lv2_host: the recording is silence\n");
    return 1;
  }
  // Skips exact zeros at the front, because a window of silence could match any silent stretch of
  // the design and give a false position.
  std::size_t from = 0;
  while (from < recording.frames() && recording.left[from] == 0.0f) {
    ++from;
  }
  Sound expected;
  // A minute is 2880000 frames. The recording has to begin and end within it, which the check on
  // the offset below makes sure of before the stretch is cut out.
  Reference(design).play(60 * 48000, expected);
  const long offset = alignment(recording, from, expected);
  if (offset < 0 || static_cast<std::size_t>(offset) + recording.frames() > expected.frames()) {
    std::fprintf(stderr, "test_lv2_host: the recording is not the design's sound "
                         "(its frames are nowhere in the C API's first minute)\n");
    return 1;
  }
  Sound stretch;
  stretch.left.assign(expected.left.begin() + offset,
                      expected.left.begin() + offset + static_cast<long>(recording.frames()));
  stretch.right.assign(expected.right.begin() + offset,
                       expected.right.begin() + offset + static_cast<long>(recording.frames()));
  std::size_t same = 0;
  for (std::size_t i = 0; i < recording.frames(); ++i) {
    // Each comparison adds 0 or 1. The count is only printed: frames lost during recording shift
    // all later ones, so few may agree although the level is right.
    same += recording.left[i] == stretch.left[i] && recording.right[i] == stretch.right[i];
  }
  int failures = 0;
  for (int channel = 0; channel < 2; ++channel) {
    const auto& got = channel == 0 ? recording.left : recording.right;
    const auto& want = channel == 0 ? stretch.left : stretch.right;
    // A level ratio in decibels, 0 when both are equal. The limit of 0.5 dB either way allows
    // about 6 percent more or less.
    const double difference = 20.0 * std::log10(rms(got) / rms(want));
    std::printf("channel %d: RMS %+.3f dB from the C API's (from its frame %ld on)\n", channel,
                difference, offset);
    if (std::fabs(difference) > 0.5) {
      std::fprintf(stderr, "test_lv2_host: channel %d's level is %.2f dB off\n", channel,
                   difference);
      ++failures;
    }
  }
  std::printf("%zu of %zu frames are the C API's exactly\n", same, recording.frames());
  return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  // The two modes are handled before GoogleTest sees the arguments. With another number of
  // arguments or another first word, the program runs the tests.
  if (argc == 4 && std::strcmp(argv[1], "--write-state") == 0) {
    return writeState(argv[2], argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--compare-recording") == 0) {
    return compareRecording(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
