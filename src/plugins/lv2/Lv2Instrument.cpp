// SPDX-License-Identifier: MIT
#include "plugins/lv2/Lv2Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

namespace quellora {

namespace {

// What the worker is asked to do, followed by its argument: Load a path,
// Params a ParamsJob, Seek a SeekJob.
enum class Job : std::uint32_t { Load = 1, Collect = 2, Params = 3, Seek = 4 };

// Stands first in every message to the worker, so work can read the kind of job before it knows
// the rest.
struct JobHeader {
  Job job;
};

struct ParamsJob {
  JobHeader header;
  Lv2Instrument::Params params;
};

struct SeekJob {
  JobHeader header;
  double seconds;
};

// The runtime's range of each control, and the ports' own.
constexpr double MinGainDb = -60.0;
constexpr double MaxGainDb = 12.0;
constexpr double MaxRate = 8.0;

// The list ends with a null pointer, and a null list counts as empty. Null comes back for a
// feature the host does not offer.
const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features && *features; ++features) {
    if (std::strcmp((*features)->URI, uri) == 0) {
      return (*features)->data;
    }
  }
  return nullptr;
}

// The XML form of Document into Text.
bool saveText(const qlr_document* document, std::string& text) {
  // The first call only asks for the size and the second fills the text. A size that differs
  // between the two counts as failure. The allocation may throw, which adopt catches.
  size_t needed = 0;
  qlr_document_save(document, nullptr, 0, &needed);
  text.assign(needed, '\0');
  return needed > 0 && qlr_document_save(document, text.data(), text.size(), &needed) == QLR_OK &&
         needed == text.size();
}

} // namespace

Lv2Instrument* Lv2Instrument::create(double sampleRate, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
  auto* schedule =
      static_cast<LV2_Worker_Schedule*>(const_cast<void*>(feature(features, LV2_WORKER__schedule)));
  auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(feature(features, LV2_LOG__log)));
  // Without the map no message can be read, and without the worker no design can be loaded, so
  // both are required; the log is optional. Written as a negation, the rate test also turns away a
  // value that is not a number.
  if (!map || !schedule || !(sampleRate > 0.0)) {
    return nullptr;
  }
  return new (std::nothrow) Lv2Instrument(sampleRate, map, schedule, log);
}

Lv2Instrument::Lv2Instrument(double sampleRate, LV2_URID_Map* map, LV2_Worker_Schedule* schedule,
                             LV2_Log_Log* log)
    : m_sampleRate(sampleRate), m_schedule(schedule) {
  lv2_log_logger_init(&m_logger, map, log);
  auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
  const std::string plugin = Lv2PluginUri;
  // Mapped once here, so that the audio thread only compares integers. The values fill Uris by
  // position, so a new entry must stand where its field does.
  m_uris = Uris{urid(LV2_ATOM__Path),
                urid(LV2_ATOM__String),
                urid(LV2_ATOM__Float),
                urid(LV2_ATOM__Double),
                urid(LV2_ATOM__Long),
                urid(LV2_ATOM__Int),
                urid(LV2_ATOM__Object),
                urid(LV2_ATOM__Blank),
                urid(LV2_ATOM__URID),
                urid(LV2_PATCH__Set),
                urid(LV2_PATCH__Get),
                urid(LV2_PATCH__property),
                urid(LV2_PATCH__value),
                urid(LV2_TIME__Position),
                urid(LV2_TIME__frame),
                urid(LV2_TIME__speed),
                urid((plugin + "#design").c_str()),
                urid((plugin + "#document").c_str())};
  lv2_atom_forge_init(&m_forge, map);
}

Lv2Instrument::~Lv2Instrument() {
  deactivate();
  releaseDocument();
}

// Only stores the pointers; run reads the values. The parameter, control and notify ports are
// tested for null before use, but the two audio ports are not and must be connected before run.
void Lv2Instrument::connectPort(std::uint32_t port, void* data) {
  switch (static_cast<Port>(port)) {
  case Port::Control:
    m_control = static_cast<const LV2_Atom_Sequence*>(data);
    break;
  case Port::Notify:
    m_notify = static_cast<LV2_Atom_Sequence*>(data);
    break;
  case Port::Left:
    m_left = static_cast<float*>(data);
    break;
  case Port::Right:
    m_right = static_cast<float*>(data);
    break;
  case Port::GainDb:
    m_gainDb = static_cast<const float*>(data);
    break;
  case Port::Rate:
    m_rate = static_cast<const float*>(data);
    break;
  case Port::Width:
    m_width = static_cast<const float*>(data);
    break;
  case Port::FollowTransport:
    m_follow = static_cast<const float*>(data);
    break;
  }
}

// A fresh engine each time: activated, the instrument plays the design from
// its start as the runtime library's own engine does.
void Lv2Instrument::activate() {
  deactivate();
  const qlr_engine_config config{sizeof(qlr_engine_config), m_sampleRate, BlockFrames, 0};
  if (qlr_engine_create(&config, &m_engine) != QLR_OK) {
    lv2_log_error(&m_logger, "quellora: cannot create the engine\n");
    // A null engine makes render write silence, so the instrument can still be run.
    m_engine = nullptr;
    return;
  }
  {
    // The worker or a restore may swap the document, and save may read it from another thread.
    std::lock_guard lock(m_documentMutex);
    if (m_document) {
      qlr_engine_set_document(m_engine, m_document);
    }
  }
  // The engine starts with the design as it is; the controls apply here,
  // before the first frame, and from then on through the worker.
  m_applied = Params{};
  // Starts from the defaults, so a port that is not connected leaves its parameter as the engine
  // has it.
  m_requested = portParams(Params{});
  applyParams(m_requested);
  m_following = false;
  // Until the host has sent a position there is nothing to seek to. With follow on, the output
  // also stays silent until a positive speed arrives.
  m_havePosition = false;
  m_rolling = false;
  m_transportFrame = 0;
  m_playedFrame = 0;
  m_designRestarted = false;
  // Negative means that no collect is waiting.
  m_collectIn = -1;
}

void Lv2Instrument::deactivate() {
  if (m_engine) {
    qlr_engine_destroy(m_engine);
    m_engine = nullptr;
  }
}

// The controls' values, each in its range; Current where a port is not
// connected, and for a negative width (the source's width stays).
Lv2Instrument::Params Lv2Instrument::portParams(const Params& current) const {
  Params params = current;
  if (m_gainDb) {
    // A port at 20 gives 12, the top of the range.
    params.gainDb = std::clamp<double>(*m_gainDb, MinGainDb, MaxGainDb);
  }
  if (m_rate) {
    params.rate = std::clamp<double>(*m_rate, 0.0, MaxRate);
  }
  if (m_width && *m_width >= 0.0f) {
    params.width = std::min<double>(*m_width, 1.0);
  }
  return params;
}

// Not on the audio thread: the engine's controls lock and may allocate. The
// engine ramps what changes.
void Lv2Instrument::applyParams(const Params& params) {
  // Only what differs from the last applied set is called into the engine, so a change of gain
  // does not touch the width.
  if (params.gainDb != m_applied.gainDb) {
    qlr_engine_set_param(m_engine, QLR_PARAM_GAIN_DB, params.gainDb);
  }
  if (params.rate != m_applied.rate) {
    qlr_engine_set_param(m_engine, QLR_PARAM_RATE, params.rate);
  }
  // A negative width means none was chosen, so the design keeps its own.
  if (params.width >= 0.0 && params.width != m_applied.width) {
    qlr_engine_set_param(m_engine, QLR_PARAM_WIDTH, params.width);
  }
  m_applied = params;
}

void Lv2Instrument::requestParams() {
  // Compared with what was last asked for, not with what the worker has applied, so one change is
  // queued once even if the worker is slow.
  const Params wanted = portParams(m_requested);
  if (wanted == m_requested) {
    return;
  }
  const ParamsJob job{{Job::Params}, wanted};
  // A full queue leaves the change for the next run.
  if (m_schedule->schedule_work(m_schedule->handle, sizeof job, &job) == LV2_WORKER_SUCCESS) {
    m_requested = wanted;
  }
}

// Opens the notify sequence, queues changed controls, follows the transport, then renders up to
// each event before handling it, as an event holds from its own frame on. With 256 frames and one
// event at 64, the pieces are 64 and 192 frames.
void Lv2Instrument::run(std::uint32_t frames) {
  LV2_Atom_Forge_Frame sequence;
  if (m_notify) {
    // On entry the host puts the room of the output buffer here. It has to be read before the
    // sequence head is written over it.
    const auto capacity = m_notify->atom.size;
    lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<std::uint8_t*>(m_notify), capacity);
    lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
    // Comes first because it is stamped with frame 0, and the events in a sequence must not go
    // back in time.
    if (m_pathToReport) {
      reportPath(0);
      m_pathToReport = false;
    }
  }
  if (m_engine) {
    requestParams();
  }
  m_following = m_follow && *m_follow > 0.5f;
  // Checked in each run, so a seek the full queue refused before is tried again here.
  if (m_following) {
    followTransport();
  }

  std::uint32_t done = 0;
  if (m_control) {
    LV2_ATOM_SEQUENCE_FOREACH(m_control, event) {
      const auto at =
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(event->time.frames, done, frames));
      render(done, at);
      done = at;
      handleEvent(event);
    }
  }
  render(done, frames);
  scheduleCollect(frames);
  if (m_notify) {
    lv2_atom_forge_pop(&m_forge, &sequence);
  }
}

void Lv2Instrument::handleEvent(const LV2_Atom_Event* event) {
  const LV2_Atom& body = event->body;
  // Blank is the older type of an atom object; some hosts still send it.
  if (body.type != m_uris.atomObject && body.type != m_uris.atomBlank) {
    return;
  }
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
  if (object->body.otype == m_uris.patchSet) {
    handlePatchSet(object);
  } else if (object->body.otype == m_uris.patchGet) {
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, m_uris.patchProperty, &property, 0);
    // A Get that names no property asks for all of them, and the design is the one to report.
    const bool asksDesign =
        !property || (property->type == m_uris.atomUrid &&
                      reinterpret_cast<const LV2_Atom_URID*>(property)->body == m_uris.design);
    if (asksDesign) {
      reportPath(event->time.frames);
    }
  } else if (object->body.otype == m_uris.timePosition) {
    handlePosition(object);
  }
}

void Lv2Instrument::handlePatchSet(const LV2_Atom_Object* object) {
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(object, m_uris.patchProperty, &property, m_uris.patchValue, &value, 0);
  if (!property || property->type != m_uris.atomUrid ||
      reinterpret_cast<const LV2_Atom_URID*>(property)->body != m_uris.design) {
    return;
  }
  // The least that makes sense is one character and its terminator. The upper bound is what lets
  // the path fit into the request buffer below.
  if (!value || value->type != m_uris.atomPath || value->size < 2 || value->size > PathCapacity) {
    return;
  }
  const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  if (path[value->size - 1] != '\0') {
    return;
  }
  // The request is the job's header and the path, built on the stack: the
  // host copies it.
  alignas(JobHeader) char request[sizeof(JobHeader) + PathCapacity];
  const JobHeader header{Job::Load};
  std::memcpy(request, &header, sizeof header);
  // The path follows the header directly, where work looks for it.
  std::memcpy(request + sizeof header, path, value->size);
  m_schedule->schedule_work(m_schedule->handle, sizeof header + value->size, request);
}

// Document time follows the host's frame counter at the plug-in's sample
// rate (time:frame), scaled by the rate control; the transport rolls while
// time:speed is positive.
void Lv2Instrument::handlePosition(const LV2_Atom_Object* object) {
  const LV2_Atom* frame = nullptr;
  const LV2_Atom* speed = nullptr;
  lv2_atom_object_get(object, m_uris.timeFrame, &frame, m_uris.timeSpeed, &speed, 0);
  // A message without a speed leaves the rolling state as it was, and one without a frame leaves
  // the position.
  if (speed && speed->type == m_uris.atomFloat) {
    m_rolling = reinterpret_cast<const LV2_Atom_Float*>(speed)->body > 0.0f;
  } else if (speed && speed->type == m_uris.atomDouble) {
    m_rolling = reinterpret_cast<const LV2_Atom_Double*>(speed)->body > 0.0;
  }
  if (frame && frame->type == m_uris.atomLong) {
    m_transportFrame = reinterpret_cast<const LV2_Atom_Long*>(frame)->body;
    m_havePosition = true;
  } else if (frame && frame->type == m_uris.atomInt) {
    m_transportFrame = reinterpret_cast<const LV2_Atom_Int*>(frame)->body;
    m_havePosition = true;
  }
  // A position in the middle of a block moves the sound from there on, without waiting for the
  // next run.
  if (m_following) {
    followTransport();
  }
}

// Moves the sound to where the transport stands if it stands elsewhere (or
// a new design started from its beginning).
void Lv2Instrument::followTransport() {
  if (!m_engine || !m_havePosition || (m_transportFrame == m_playedFrame && !m_designRestarted)) {
    return;
  }
  // At 48000 Hz, frame 96000 is 2 seconds of song; with the rate at 1.5 the design is sought to 3
  // seconds.
  const SeekJob job{{Job::Seek},
                    static_cast<double>(m_transportFrame) / m_sampleRate * m_requested.rate};
  // Frames before the song's start are not sought. In that case, or when the queue is full,
  // m_playedFrame stays behind, so the next call sees the difference and tries again.
  if (job.seconds >= 0.0 &&
      m_schedule->schedule_work(m_schedule->handle, sizeof job, &job) == LV2_WORKER_SUCCESS) {
    m_playedFrame = m_transportFrame;
    m_designRestarted = false;
  }
}

void Lv2Instrument::render(std::uint32_t from, std::uint32_t to) {
  if (to <= from) {
    return;
  }
  const std::uint32_t frames = to - from;
  // The host sends positions only now and then, so the frame is counted on between them. While
  // following and rolling, both counters move by the same amount and no seek results.
  if (m_rolling) {
    m_transportFrame += frames;
  }
  // Following a stopped transport leaves the engine uncalled, so design and m_playedFrame stand
  // still together.
  const bool silent = !m_engine || (m_following && !m_rolling);
  if (!silent) {
    m_playedFrame += frames;
    for (std::uint32_t at = from; at < to;) {
      // The engine was created for at most BlockFrames at a time, whatever the host's block is.
      const std::uint32_t n = std::min(BlockFrames, to - at);
      float* channels[] = {m_left + at, m_right + at};
      if (qlr_engine_process(m_engine, channels, 2, n) != QLR_OK) {
        std::fill(m_left + at, m_left + at + n, 0.0f);
        std::fill(m_right + at, m_right + at + n, 0.0f);
      }
      at += n;
    }
    return;
  }
  std::fill(m_left + from, m_left + to, 0.0f);
  std::fill(m_right + from, m_right + to, 0.0f);
}

// A patch:Set of the design parameter to the file last loaded, for the host
// (and its interface) to show.
void Lv2Instrument::reportPath(std::int64_t frame) {
  // An empty path means that no file was loaded, or that the design came from a saved state.
  if (!m_notify || m_path[0] == '\0') {
    return;
  }
  LV2_Atom_Forge_Frame object;
  // The forge returns zero when the buffer has no room left; the report is then given up.
  if (!lv2_atom_forge_frame_time(&m_forge, frame) ||
      !lv2_atom_forge_object(&m_forge, &object, 0, m_uris.patchSet)) {
    return;
  }
  lv2_atom_forge_key(&m_forge, m_uris.patchProperty);
  lv2_atom_forge_urid(&m_forge, m_uris.design);
  lv2_atom_forge_key(&m_forge, m_uris.patchValue);
  lv2_atom_forge_path(&m_forge, m_path, static_cast<std::uint32_t>(std::strlen(m_path)));
  lv2_atom_forge_pop(&m_forge, &object);
}

// The engine takes a new document at its next block boundary; half a second
// later the worker frees the one it let go.
void Lv2Instrument::scheduleCollect(std::uint32_t frames) {
  if (m_collectIn < 0) {
    return;
  }
  // At 48000 Hz the count starts at 24000; in runs of 512 frames it drops below zero in the 47th,
  // and being negative it then stays idle.
  m_collectIn -= frames;
  if (m_collectIn < 0) {
    const JobHeader header{Job::Collect};
    m_schedule->schedule_work(m_schedule->handle, sizeof header, &header);
  }
}

LV2_State_Status Lv2Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  // The worker may be swapping document and text in adopt at this moment.
  std::lock_guard lock(m_documentMutex);
  if (!m_document) {
    return LV2_STATE_SUCCESS;
  }
  // The text was made when the design was adopted, so nothing is serialised here. The size
  // includes the terminator, as LV2 strings do.
  return store(handle, m_uris.document, m_documentText.c_str(), m_documentText.size() + 1,
               m_uris.atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instrument::restore(LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle handle) {
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const auto* text =
      static_cast<const char*>(retrieve(handle, m_uris.document, &size, &type, &flags));
  // A state without a design is no error; the present one stays.
  if (!text) {
    return LV2_STATE_SUCCESS;
  }
  if (type != m_uris.atomString) {
    return LV2_STATE_ERR_BAD_TYPE;
  }
  // The terminator is not part of the document: 4 bytes "abc" with its zero give a length of 3,
  // and so do 3 bytes without one.
  const size_t length = size > 0 && text[size - 1] == '\0' ? size - 1 : size;
  qlr_document* document = nullptr;
  char error[512];
  // Parsed before anything is replaced, so a failure leaves the present design in place.
  if (qlr_document_load(text, length, &document, error, sizeof error) != QLR_OK) {
    lv2_log_error(&m_logger, "quellora: the saved design cannot be loaded: %s\n", error);
    return LV2_STATE_ERR_UNKNOWN;
  }
  if (!adopt(document)) {
    lv2_log_error(&m_logger, "quellora: the saved design cannot be kept\n");
    return LV2_STATE_ERR_NO_SPACE;
  }
  // Restore never runs beside run(): the audio thread's state is ours here.
  m_path[0] = '\0';
  m_collectIn = static_cast<std::int64_t>(m_sampleRate / 2);
  // Without an engine there is nothing to move, and activate starts the design from the beginning
  // anyway.
  m_designRestarted = m_engine != nullptr;
  return LV2_STATE_SUCCESS;
}

// Runs the jobs queued by run. An engine job that finds no engine does nothing and still counts as
// done.
LV2_Worker_Status Lv2Instrument::work(LV2_Worker_Respond_Function respond,
                                      LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                      const void* data) {
  JobHeader header;
  if (size < sizeof header) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  // Copied out rather than cast, as the host need not align the data for these types.
  std::memcpy(&header, data, sizeof header);
  switch (header.job) {
  case Job::Load:
    return load(respond, handle, static_cast<const char*>(data) + sizeof header,
                size - static_cast<std::uint32_t>(sizeof header));
  case Job::Collect:
    if (m_engine) {
      qlr_engine_collect(m_engine);
    }
    return LV2_WORKER_SUCCESS;
  case Job::Params:
    // The exact size is required, so a message cut short is not read past its end.
    if (size == sizeof(ParamsJob) && m_engine) {
      ParamsJob job;
      std::memcpy(&job, data, sizeof job);
      applyParams(job.params);
    }
    return LV2_WORKER_SUCCESS;
  case Job::Seek:
    if (size == sizeof(SeekJob) && m_engine) {
      SeekJob job;
      std::memcpy(&job, data, sizeof job);
      qlr_engine_seek(m_engine, job.seconds);
    }
    return LV2_WORKER_SUCCESS;
  }
  return LV2_WORKER_ERR_UNKNOWN;
}

LV2_Worker_Status Lv2Instrument::load(LV2_Worker_Respond_Function respond,
                                      LV2_Worker_Respond_Handle handle, const char* path,
                                      std::uint32_t pathSize) {
  if (pathSize == 0 || path[pathSize - 1] != '\0') {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  qlr_document* document = nullptr;
  char error[512];
  if (qlr_document_load_file(path, &document, error, sizeof error) != QLR_OK) {
    lv2_log_error(&m_logger, "quellora: cannot load %s: %s\n", path, error);
    return LV2_WORKER_ERR_UNKNOWN;
  }
  if (!adopt(document)) {
    lv2_log_error(&m_logger, "quellora: cannot keep %s\n", path);
    return LV2_WORKER_ERR_NO_SPACE;
  }
  // Answers only once the design is in use. The path travels back to workResponse, so the audio
  // thread fills m_path itself.
  return respond(handle, pathSize, path);
}

// On the audio thread, between runs: the path loaded is reported at the
// next run, and the document it replaced is collected later.
LV2_Worker_Status Lv2Instrument::workResponse(std::uint32_t size, const void* data) {
  // The bound keeps the copy inside m_path, and size - 1 below needs at least one byte.
  if (size == 0 || size > PathCapacity) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  std::memcpy(m_path, data, size);
  m_path[size - 1] = '\0';
  m_pathToReport = true;
  m_collectIn = static_cast<std::int64_t>(m_sampleRate / 2);
  // The new design starts at its beginning, so followTransport must seek even if the frame
  // counters agree.
  m_designRestarted = true;
  return LV2_WORKER_SUCCESS;
}

// Takes over the caller's reference in either case: it is released on failure and kept in
// m_document on success.
bool Lv2Instrument::adopt(qlr_document* document) {
  std::string text;
  bool saved = false;
  try {
    // The text for save is made before anything changes, so running out of memory here leaves the
    // old design untouched.
    saved = saveText(document, text);
  } catch (const std::bad_alloc&) {
  }
  if (!saved) {
    qlr_document_release(document);
    return false;
  }
  // The engine gets the new document first; collecting then frees what it is already done with.
  if (m_engine) {
    qlr_engine_set_document(m_engine, document);
    qlr_engine_collect(m_engine);
  }
  qlr_document* replaced = nullptr;
  {
    std::lock_guard lock(m_documentMutex);
    replaced = m_document;
    m_document = document;
    // A swap allocates nothing, and the old text is freed only after the lock is gone.
    m_documentText.swap(text);
  }
  // Outside the lock, so that a save does not wait for the release.
  if (replaced) {
    qlr_document_release(replaced);
  }
  return true;
}

void Lv2Instrument::releaseDocument() {
  std::lock_guard lock(m_documentMutex);
  if (m_document) {
    qlr_document_release(m_document);
    m_document = nullptr;
  }
  // Cleared with the document, as the two belong together under the mutex.
  m_documentText.clear();
}

} // namespace quellora
