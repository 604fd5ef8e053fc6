/* SPDX-License-Identifier: MIT */
/*
 * A small CLAP host for quellora.clap: it loads the module with dlopen,
 * drives the plug-in as a host does (blocks of varying sizes, transport and
 * parameter events, state saved and loaded) and checks its output against a
 * qlr_engine of the runtime run side by side, frame for frame.
 *
 *   clap_host_test PLUGIN.clap DATA_DIR
 */
#define _GNU_SOURCE /* dladdr */
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quellora/quellora.h"

/* Both the plug-in and the reference engine are set up at this rate, and playBlock divides frames
   by it to get seconds, so the three must agree. A block of 4800 frames moves the host's clock by
   0.1 s. */
#define RATE 48000.0
/* The reference engine is created with this block limit, so renderReference never asks it for more
   at once. startInstance activates the plug-in with the same limit. */
#define MAX_FRAMES 4096u
/* The longest block a host of long blocks gives (the engine takes at most MAX_FRAMES). */
#define LONG_FRAMES 16384u
/* The room in an EventList. Code that fills a list has to stay within it by itself; playBlock,
   playAudio and checkParamInfo add at most three events each. */
#define MAX_EVENTS 8

/* The ids also serve as indexes: checkParamInfo and checkParamText call get_info with 0, 1, 2 and
   so on and expect the parameters in this order. */
enum { ParamGain = 0, ParamRate = 1, ParamWidth = 2, ParamFollow = 3 };

/* Counted by CHECK and turned into exit code 1 at the end of main. Failures of the setup itself,
   such as a file that cannot be read, leave at once with exit code 2. */
static int failures;
/* Printed in front of each failure. It keeps its value until the next case sets it, so a case has
   to name itself before its first CHECK. */
static const char* currentCase = "";

/* Counts a failure and goes on, so one run shows as many failures as it can. The condition is
   evaluated exactly once and may therefore be a call with effects, while the message arguments are
   evaluated on failure alone. The counter is a plain int, which is why playAudio keeps its own
   count of bad samples instead of using CHECK on its thread. */
#define CHECK(cond, ...)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      ++failures;                                                                                  \
      fprintf(stderr, "FAILED [%s] %s:%d: %s: ", currentCase, __FILE__, __LINE__, #cond);          \
      fprintf(stderr, __VA_ARGS__);                                                                \
      fputc('\n', stderr);                                                                         \
    }                                                                                              \
  } while (0)

/* ---- Files ---- */

typedef struct {
  /* Owned by whoever called readFile and freed in main. One zero byte follows the data and is not
     part of size. */
  char* data;
  size_t size;
} Text;

/* Reads a whole file into memory. A missing or short file ends the program with exit code 2, since
   no case could run without its design. */
static Text readFile(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  Text text = {NULL, 0};
  FILE* file = fopen(path, "rb");
  if (!file) {
    fprintf(stderr, "cannot open %s\n", path);
    exit(2);
  }
  /* The size is found by seeking to the end, so the position has to go back to the start before
     the read. Binary mode keeps that size equal to the number of bytes read. */
  fseek(file, 0, SEEK_END);
  text.size = (size_t)ftell(file);
  fseek(file, 0, SEEK_SET);
  text.data = malloc(text.size + 1);
  if (fread(text.data, 1, text.size, file) != text.size) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  text.data[text.size] = '\0';
  fclose(file);
  return text;
}

/* Makes a document of the runtime from a design's text; the caller releases it with
   qlr_document_release. The error text starts out empty so that it can be printed whatever the
   runtime writes there. */
static qlr_document* loadDocument(Text text) {
  qlr_document* document = NULL;
  char error[256] = "";
  if (qlr_document_load(text.data, text.size, &document, error, sizeof error) != QLR_OK) {
    fprintf(stderr, "the runtime refuses a test design: %s\n", error);
    exit(2);
  }
  return document;
}

/* ---- Streams: a buffer read or written in pieces of at most `chunk`. ---- */

typedef struct {
  const char* data;
  size_t size;
  /* The next byte to give. It never passes size, so size - at in inRead cannot wrap around. */
  size_t at;
  /* Zero means no limit, so a read gets as much as it asks for and the data still holds. */
  size_t chunk;
  int failAfter;  /* reads that succeed before one returns -1; negative: never */
  int endless;    /* a stream that never ends */
  int overreport; /* says it read one byte more than asked */
} InStream;

/* The misbehaving kinds are decided first and leave before the buffer is looked at; that is why an
   endless stream may have NULL data. A plain stream gives the smallest of what is left, what is
   asked and the chunk: 10 bytes with a chunk of 7 come as 7, then 3, then 0, which means the end. */
static int64_t inRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
  InStream* in = stream->ctx;
  /* The count stays at 0 once it is used up, so every later read fails too. With failAfter 5 five
     reads succeed and the sixth returns -1; a negative count is never touched. */
  if (in->failAfter == 0)
    return -1;
  if (in->failAfter > 0)
    --in->failAfter;
  /* Nothing is written to the buffer here; the impossible count alone has to make the plug-in
     refuse the stream. */
  if (in->overreport)
    return (int64_t)size + 1;
  if (in->endless) {
    memset(buffer, 'a', (size_t)size);
    return (int64_t)size;
  }
  size_t n = in->size - in->at;
  if (n > size)
    n = (size_t)size;
  if (in->chunk && n > in->chunk)
    n = in->chunk;
  memcpy(buffer, in->data + in->at, n);
  in->at += n;
  return (int64_t)n;
}

/* What the plug-in has written so far. The buffer grows as needed and belongs to the caller of
   saveState in the end. */
typedef struct {
  char* data;
  size_t size;
  size_t capacity;
  size_t chunk;
} OutStream;

/* Takes at most chunk bytes and says how many it took. A plug-in that writes 250 bytes to a stream
   with chunk 100 gets 100, 100 and 50 back, and has to offer the rest again each time. */
static int64_t outWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  OutStream* out = stream->ctx;
  size_t n = (size_t)size;
  if (out->chunk && n > out->chunk)
    n = out->chunk;
  /* Growing to twice what is needed keeps the number of copies low for small chunks: pieces of 100
     bytes give a capacity of 200, then 600 at the third piece. The first call passes NULL to
     realloc, which then allocates. */
  if (out->size + n > out->capacity) {
    out->capacity = (out->size + n) * 2;
    out->data = realloc(out->data, out->capacity);
  }
  memcpy(out->data + out->size, buffer, n);
  out->size += n;
  return (int64_t)n;
}

/* ---- The host side ---- */

typedef struct {
  /* Kept for dlsym and for dlclose at the end of main. The entry and the factory below point into
     the loaded module, so neither may be used after that. */
  void* handle;
  const clap_plugin_entry_t* entry;
  const clap_plugin_factory_t* factory;
} Module;

/* Asked from any thread: the audio thread asks for the width. */
static atomic_int callbacksAsked;

/* This host offers no extensions, so the plug-in has to work with the bare clap_host_t and its
   request functions. */
static const void* hostExtension(const clap_host_t* host, const char* id) {
  (void)host;
  (void)id;
  return NULL;
}
/* Requests to restart or to process are dropped: the cases decide themselves when to activate and
   when to play a block. */
static void hostRequestRestart(const clap_host_t* host) {
  (void)host;
}
static void hostRequestProcess(const clap_host_t* host) {
  (void)host;
}
/* The request is counted and not answered here, because it may come from the audio thread. The
   test's main thread compares the count with the one it saw last and then calls on_main_thread
   itself. */
static void hostRequestCallback(const clap_host_t* host) {
  (void)host;
  ++callbacksAsked;
}

/* One host serves all instances, so callbacksAsked counts the requests of all of them together. It
   is static because a plug-in may keep the pointer for as long as it lives. */
static const clap_host_t Host = {
    CLAP_VERSION_INIT,
    NULL,
    "quellora clap_host_test",
    "Quellora",
    "",
    "1",
    hostExtension,
    hostRequestRestart,
    hostRequestProcess,
    hostRequestCallback,
};

/* The extension tables belong to the plug-in and end with its destroy. A copy of this struct means
   the same plug-in, which must still be destroyed just once. */
typedef struct {
  const clap_plugin_t* plugin;
  const clap_plugin_params_t* params;
  const clap_plugin_state_t* state;
  const clap_plugin_audio_ports_t* audioPorts;
  const clap_plugin_note_ports_t* notePorts;
} Instance;

/* Gives an instance that is initialised but neither active nor holding a design. The extensions
   are asked for after init, as CLAP demands. The caller destroys the plug-in. */
static Instance newInstance(const Module* module) {
  Instance instance = {0};
  const clap_plugin_descriptor_t* descriptor =
      module->factory->get_plugin_descriptor(module->factory, 0);
  instance.plugin = module->factory->create_plugin(module->factory, &Host, descriptor->id);
  if (!instance.plugin || !instance.plugin->init(instance.plugin)) {
    fprintf(stderr, "the plug-in cannot be created\n");
    exit(2);
  }
  instance.params = instance.plugin->get_extension(instance.plugin, CLAP_EXT_PARAMS);
  instance.state = instance.plugin->get_extension(instance.plugin, CLAP_EXT_STATE);
  instance.audioPorts = instance.plugin->get_extension(instance.plugin, CLAP_EXT_AUDIO_PORTS);
  instance.notePorts = instance.plugin->get_extension(instance.plugin, CLAP_EXT_NOTE_PORTS);
  /* The note ports are not demanded here, because not every case needs them; checkPorts checks
     that pointer before using it. */
  if (!instance.params || !instance.state || !instance.audioPorts) {
    fprintf(stderr, "the plug-in lacks the params, state or audio-ports extension\n");
    exit(2);
  }
  return instance;
}

/* Activation has to come before start_processing. The smallest block is declared as one frame, so
   the scripts may use any size from 1 to maxFrames. */
static void startInstanceWith(const Instance* instance, uint32_t maxFrames) {
  if (!instance->plugin->activate(instance->plugin, RATE, 1, maxFrames) ||
      !instance->plugin->start_processing(instance->plugin)) {
    fprintf(stderr, "the plug-in cannot be activated\n");
    exit(2);
  }
}

static void startInstance(const Instance* instance) {
  startInstanceWith(instance, MAX_FRAMES);
}

/* Undoes startInstanceWith in the reverse order. The instance lives on and may be activated again,
   which checkReactivation relies on. */
static void stopInstance(const Instance* instance) {
  instance->plugin->stop_processing(instance->plugin);
  instance->plugin->deactivate(instance->plugin);
}

/* The stream is taken by value, so its position and its count of reads change in the copy only.
   checkHostileStreams depends on this when it loads the same table entry twice. */
static int loadState(const Instance* instance, InStream in) {
  const clap_istream_t stream = {&in, inRead};
  return instance->state->load(instance->plugin, &stream);
}

/* A well-behaved stream: no chunk limit, and a negative failAfter so that no read fails. */
static int loadText(const Instance* instance, Text text) {
  InStream in = {text.data, text.size, 0, 0, -1, 0, 0};
  return loadState(instance, in);
}

/* The caller frees the returned data, also when ok is 0: it is then NULL or whatever was written
   before the failure. A chunk of 0 takes every write whole. */
static OutStream saveState(const Instance* instance, size_t chunk, int* ok) {
  OutStream out = {NULL, 0, 0, chunk};
  const clap_ostream_t stream = {&out, outWrite};
  *ok = instance->state->save(instance->plugin, &stream);
  return out;
}

/* ---- Events ---- */

typedef union {
  /* Each member starts with a clap_event_header_t, so listGet can hand out a pointer to the header
     whichever kind of event is stored. */
  clap_event_header_t header;
  clap_event_param_value_t param;
  clap_event_transport_t transport;
} AnyEvent;

typedef struct {
  AnyEvent events[MAX_EVENTS];
  uint32_t count;
} EventList;

static uint32_t listSize(const clap_input_events_t* list) {
  return ((const EventList*)list->ctx)->count;
}
/* The pointer leads into the list itself, so the list has to live until process or flush has
   returned. An index past the end gives NULL. */
static const clap_event_header_t* listGet(const clap_input_events_t* list, uint32_t index) {
  const EventList* events = list->ctx;
  return index < events->count ? &events->events[index].header : NULL;
}
/* Events from the plug-in are accepted and dropped; no case looks at them. */
static bool outPush(const clap_output_events_t* list, const clap_event_header_t* event) {
  (void)list;
  (void)event;
  return true;
}

/* A value for a parameter as a whole: -1 for note, port, channel and key is CLAP's wildcard, so
   the event is not tied to a single note. The memset leaves the flags 0 and the cookie NULL, so
   the plug-in has to find the parameter by its id. */
static clap_event_param_value_t paramEvent(uint32_t time, clap_id id, double value) {
  clap_event_param_value_t event;
  memset(&event, 0, sizeof event);
  event.header.size = sizeof event;
  event.header.time = time;
  event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  event.header.type = CLAP_EVENT_PARAM_VALUE;
  event.param_id = id;
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  return event;
}

/* Seconds < -1e8: no seconds timeline. */
static clap_event_transport_t transportEvent(uint32_t time, int playing, double seconds) {
  clap_event_transport_t event;
  memset(&event, 0, sizeof event);
  event.header.size = sizeof event;
  event.header.time = time;
  event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  event.header.type = CLAP_EVENT_TRANSPORT;
  event.flags = playing ? CLAP_TRANSPORT_IS_PLAYING : 0;
  /* CLAP tells song positions in fixed point, in units of 1/2^31 s, so 1.5 s becomes 3221225472.
     Without a timeline the flag stays off and the position stays 0, which the plug-in must not
     take for a jump to the start. */
  if (seconds > -1e8) {
    event.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    event.song_pos_seconds = (clap_sectime)llround(seconds * (double)CLAP_SECTIME_FACTOR);
  }
  event.tempo = 120.0;
  return event;
}

/* ---- Scripts: blocks a host plays, and what the reference engine does ---- */

/* What one event asks and what the reference engine does at its frame. */
typedef enum {
  /* Has to stay the first value: slots of Block.events that a script leaves out are zero, and
     playBlock stops counting events at the first of them. */
  NoEvent,
  Param,         /* a parameter event; the reference sets refParam to refValue */
  Transport,     /* a transport event in the block's list */
  BlockTransport /* the block's own transport (clap_process.transport), at frame 0 */
} EventKind;

typedef struct {
  EventKind kind;
  /* Ignored for BlockTransport, which counts as frame 0. */
  uint32_t time;
  /* Param: id, value; the engine parameter the reference sets (-1: none) and its value. */
  clap_id id;
  double value;
  int refParam;
  double refValue;
  /* Transport: playing, song position (NAN: where the host's clock stands;
   * < -1e8: none); the reference seeks to refSeek (NAN: no seek; INFINITY:
   * the position the event tells) and is silent from here on when
   * refSilent. A width event is set on the reference when the host calls
   * the plug-in back on the main thread after the block, to refValue. */
  int playing;
  double seconds;
  double refSeek;
  int refSilent;
} Event;

typedef struct {
  /* A block of 0 frames ends a script, see END_BLOCKS. */
  uint32_t frames;
  /* Events stand in rising order of time, with a BlockTransport first and no time beyond frames.
     playBlock subtracts the times as unsigned numbers, so another order would wrap around to a
     huge count of frames. */
  Event events[3];
} Block;

/* A block of Frames frames without events. */
#define F(n)                                                                                       \
  { .frames = (n) }
#define END_BLOCKS F(0)

/* One plug-in and one engine that should give the same samples, with the state of the host that
   plays them. playBlock moves both on together; a case that changes one side by hand, as by
   loading a design, has to do the same to the other between blocks. */
typedef struct {
  Instance instance;
  qlr_engine* reference;
  double hostSeconds; /* the host's song position at the next frame */
  int hostPlaying;
  /* While set, the reference gives zeros and its engine is not called, so it stands still and goes
     on from the same place afterwards. */
  int refSilent;
  /* Frames played so far: the steady time told to the plug-in and the frame number in failure
     messages. */
  uint64_t frame;
  double pendingWidth; /* a width the plug-in leaves to the main thread (NAN: none) */
  /* The value of callbacksAsked when it was last answered for this run. */
  int callbacksSeen;
} Run;

/* A reference engine at the plug-in's rate with the document set, standing at its start with
   default parameters. The caller destroys it. */
static qlr_engine* newReference(qlr_document* document) {
  const qlr_engine_config config = {sizeof(qlr_engine_config), RATE, MAX_FRAMES, 0};
  qlr_engine* engine = NULL;
  if (qlr_engine_create(&config, &engine) != QLR_OK ||
      qlr_engine_set_document(engine, document) != QLR_OK) {
    fprintf(stderr, "the runtime cannot make a reference engine\n");
    exit(2);
  }
  return engine;
}

/* Moves the reference on by the given frames, which may be 0. Longer stretches are cut to the
   engine's limit: 10000 frames become pieces of 4096, 4096 and 1808. */
static void renderReference(Run* run, float* left, float* right, uint32_t frames) {
  if (run->refSilent) {
    memset(left, 0, frames * sizeof(float));
    memset(right, 0, frames * sizeof(float));
    return;
  }
  for (uint32_t done = 0; done < frames; done += MAX_FRAMES) {
    const uint32_t piece = frames - done < MAX_FRAMES ? frames - done : MAX_FRAMES;
    float* channels[2] = {left + done, right + done};
    CHECK(qlr_engine_process(run->reference, channels, 2, piece) == QLR_OK, "reference process");
  }
}

/* Does to the reference what the plug-in is expected to do for the event. The scripts state this
   separately from the event sent, so a rate of 1e9 can be sent while the reference is set to the
   clamped 8. */
static void applyReference(Run* run, const Event* event, double seconds) {
  if (event->kind == Param) {
    if (event->refParam >= 0)
      qlr_engine_set_param(run->reference, (qlr_param)event->refParam, event->refValue);
    /* The width is not set on the engine here. It waits in pendingWidth until playBlock has
       answered the plug-in's request for the main thread, so the block that carries the event
       still sounds with the old width. A width that is not a number leaves nothing pending. */
    if (event->id == ParamWidth && !isnan(event->value))
      run->pendingWidth = event->refValue;
  } else {
    /* INFINITY has to be tested apart, as it stands for the position the event tells and is no
       target itself. NAN fails both tests and leaves the engine where it is. */
    if (isinf(event->refSeek))
      qlr_engine_seek(run->reference, seconds);
    else if (!isnan(event->refSeek))
      qlr_engine_seek(run->reference, event->refSeek);
    run->refSilent = event->refSilent;
  }
}

/* Reports the first sample that differs and stops there, as the samples after it would mostly
   differ as well. */
static int compareBlock(const Run* run, const float* got[2], const float* want[2], uint32_t frames,
                        const char* what) {
  for (int c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      /* The bits are compared, not the values: 0.0 and -0.0 count as different, and a NAN left in
         the output is found, which a test with a tolerance could miss. */
      if (memcmp(&got[c][i], &want[c][i], sizeof(float)) != 0) {
        CHECK(0, "%s: frame %llu channel %d: plug-in %.9g, engine %.9g", what,
              (unsigned long long)(run->frame + i), c, got[c][i], want[c][i]);
        return 0;
      }
    }
  }
  return 1;
}

/* Plays one block on the plug-in and the reference; returns whether they
 * agree and how loud the block is. */
static int playBlock(Run* run, const Block* block, double* peak) {
  /* Static because of their size: 2 x 2 x 16384 floats are 256 KiB, a lot for a stack. No block
     may be longer than LONG_FRAMES, and no two threads may play blocks through this function at
     once. */
  static float out[2][LONG_FRAMES], ref[2][LONG_FRAMES];
  const uint32_t frames = block->frames;
  int count = 0;
  while (count < 3 && block->events[count].kind != NoEvent)
    ++count;
  /* The host's clock through the block: the position each event tells. */
  double seconds[3];
  double clock = run->hostSeconds;
  int playing = run->hostPlaying;
  uint32_t at = 0;
  /* Works out the song position at each event first, since both the plug-in's events and the
     reference need it. The clock moves only while playing. For 300 frames with a stop at frame 100
     it gains 100 / 48000 s, the stop tells that position, and the other 200 frames add nothing. */
  for (int i = 0; i < count; ++i) {
    const Event* e = &block->events[i];
    const uint32_t t = e->kind == BlockTransport ? 0 : e->time;
    if (playing)
      clock += (t - at) / RATE;
    at = t;
    seconds[i] = isnan(e->seconds) ? clock : e->seconds;
    /* A parameter event leaves the clock and the playing state alone. A transport without a
       timeline changes the playing state but not the position. */
    if (e->kind != Param) {
      if (seconds[i] > -1e8)
        clock = seconds[i];
      playing = e->playing;
    }
  }
  if (playing)
    clock += (frames - at) / RATE;
  run->hostSeconds = clock;
  run->hostPlaying = playing;

  EventList list = {.count = 0};
  clap_event_transport_t blockTransport;
  int hasBlockTransport = 0;
  /* The block's own transport goes into clap_process, not into the event list, so that both ways a
     host can tell its transport are exercised. */
  for (int i = 0; i < count; ++i) {
    const Event* e = &block->events[i];
    if (e->kind == Param)
      list.events[list.count++].param = paramEvent(e->time, e->id, e->value);
    else if (e->kind == Transport)
      list.events[list.count++].transport = transportEvent(e->time, e->playing, seconds[i]);
    else {
      blockTransport = transportEvent(0, e->playing, seconds[i]);
      hasBlockTransport = 1;
    }
  }
  const clap_input_events_t in = {&list, listSize, listGet};
  const clap_output_events_t outEvents = {NULL, outPush};
  float* channels[2] = {out[0], out[1]};
  /* A frame the plug-in fails to write stays NAN and shows up in the comparison, rather than
     passing with samples left from the block before. */
  for (int c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < frames; ++i)
      out[c][i] = NAN;
  clap_audio_buffer_t buffer = {channels, NULL, 2, 0, 0};
  /* No audio inputs and one stereo output of 32-bit floats. The transport is NULL unless the
     script gives one for the block, which is how a host without a transport looks. */
  const clap_process_t process = {(int64_t)run->frame,
                                  frames,
                                  hasBlockTransport ? &blockTransport : NULL,
                                  NULL,
                                  &buffer,
                                  0,
                                  1,
                                  &in,
                                  &outEvents};
  const clap_process_status status = run->instance.plugin->process(run->instance.plugin, &process);
  CHECK(status == CLAP_PROCESS_CONTINUE, "process returned %d", status);

  /* The reference, in the same pieces. */
  uint32_t done = 0;
  /* The reference is rendered up to an event's frame before the event is applied, so the event is
     heard from exactly that frame on. With a rate event at frame 37, frames 0 to 36 still have the
     old rate. Two events at the same frame render nothing between them. */
  for (int i = 0; i < count; ++i) {
    const Event* e = &block->events[i];
    const uint32_t t = e->kind == BlockTransport ? 0 : e->time;
    renderReference(run, ref[0] + done, ref[1] + done, t - done);
    done = t;
    applyReference(run, e, seconds[i]);
  }
  renderReference(run, ref[0] + done, ref[1] + done, frames - done);
  /* The host calls back on the main thread when asked, between blocks. */
  if (callbacksAsked != run->callbacksSeen) {
    run->callbacksSeen = callbacksAsked;
    run->instance.plugin->on_main_thread(run->instance.plugin);
    if (!isnan(run->pendingWidth))
      qlr_engine_set_param(run->reference, QLR_PARAM_WIDTH, run->pendingWidth);
    run->pendingWidth = NAN;
  }
  /* Anything still pending means that the plug-in took a width event without asking for the main
     thread, so the new width would never be set. */
  CHECK(isnan(run->pendingWidth), "a width change asked for no main-thread callback");

  const float* got[2] = {out[0], out[1]};
  const float* want[2] = {ref[0], ref[1]};
  const int same = compareBlock(run, got, want, frames, "output");
  /* The peak is carried over the blocks of a script. Callers use it to tell a script that agrees
     from one in which both sides are silent. */
  for (int c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < frames; ++i)
      if (fabsf(out[c][i]) > *peak)
        *peak = fabsf(out[c][i]);
  run->frame += frames;
  return same;
}

/* Plays Blocks; returns the peak of the plug-in's output. */
static double playScript(Run* run, const Block* blocks) {
  double peak = 0.0;
  /* Stops at the first block that differs: the two sides are then out of step, and later blocks
     would repeat the same failure. The peak then covers the blocks played until there. */
  for (const Block* block = blocks; block->frames > 0; ++block)
    if (!playBlock(run, block, &peak))
      break;
  return peak;
}

/* The text and the document have to be the same design, since one goes to the plug-in and the
   other to the reference. The design is loaded before activation, so both sides start with it at
   position 0. End the run with endRun. */
static Run startRun(const Module* module, Text design, qlr_document* document) {
  Run run = {newInstance(module), newReference(document), 0.0, 1, 0, 0, NAN, 0};
  /* A fresh instance plays from 0 as if the host's clock stood there. */
  CHECK(loadText(&run.instance, design), "the design's state is refused");
  startInstance(&run.instance);
  return run;
}

/* Destroys both sides, the plug-in after it has been stopped. The document is not released here;
   the caller still owns it. */
static void endRun(Run* run) {
  stopInstance(&run->instance);
  run->instance.plugin->destroy(run->instance.plugin);
  qlr_engine_collect(run->reference);
  qlr_engine_destroy(run->reference);
}

/* ---- Cases ---- */

#define P(t, id, v, rp, rv)                                                                        \
  { Param, t, id, v, rp, rv, 0, 0, NAN, 0 }
/* The reference seeks to `seek` at frame t; NAN says the position fits the one already reached and
   nothing may jump. */
#define PLAY(t, s, seek)                                                                           \
  { Transport, t, 0, 0, -1, 0, 1, s, seek, 0 }
/* The reference falls silent without a seek, so a later play event with NAN goes on from the frame
   where it stopped. */
#define STOP(t, s)                                                                                 \
  { Transport, t, 0, 0, -1, 0, 0, s, NAN, 1 }
#define BLOCK_PLAY(s, seek)                                                                        \
  { BlockTransport, 0, 0, 0, -1, 0, 1, s, seek, 0 }
#define BLOCK_STOP(s)                                                                              \
  { BlockTransport, 0, 0, 0, -1, 0, 0, s, NAN, 1 }
/* A stopped transport the plug-in does not follow. */
#define BLOCK_STOP_UNHEARD(s)                                                                      \
  { BlockTransport, 0, 0, 0, -1, 0, 0, s, NAN, 0 }
/* Below the limit of -1e8 that transportEvent and playBlock test, so no position is sent and the
   host's clock is left alone. */
#define NO_TIMELINE (-1e9)

/* checkState, checkOldForm and checkLoadWhilePlaying pick scripts by index, 0 for plain blocks and
   2 for the jumps, so new scripts belong at the end of the table. */
typedef struct {
  const char* name;
  Block blocks[24];
} Script;

/* Each script plays the sweep design from a fresh activation. */
static const Script Scripts[] = {
    {"no transport: from 0 in any block sizes",
     {F(1), F(7), F(64), F(333), F(4096), F(1000), F(2), F(4095), F(480), F(4096), F(4096), F(17),
      END_BLOCKS}},
    {"transport from 0, playing on",
     {{256, {BLOCK_PLAY(0.0, NAN)}},
      {512, {BLOCK_PLAY(NAN, NAN)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {100, {BLOCK_PLAY(NAN, NAN)}},
      {3000, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
    {"a jump of the song position seeks",
     {{1024, {BLOCK_PLAY(0.0, NAN)}},
      {1024, {BLOCK_PLAY(2.0, 2.0)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {512, {BLOCK_PLAY(0.25, 0.25)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
    {"a jump inside a block seeks at its frame",
     {{4096, {BLOCK_PLAY(0.0, NAN), PLAY(1000, 1.5, 1.5)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {3000, {PLAY(2999, 0.5, 0.5)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
    {"stopped: silence; resumed where it stood, rewound while stopped",
     {{2048, {BLOCK_PLAY(0.0, NAN)}},
      {1024, {BLOCK_STOP(NAN)}},
      {1024, {BLOCK_STOP(NAN)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {300, {STOP(100, NAN)}},
      {1024, {BLOCK_STOP(0.0)}},
      {2048, {BLOCK_PLAY(0.0, 0.0)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
    {"a position before the song's start plays the design from 0",
     {{1024, {BLOCK_PLAY(-0.5, 0.0)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
    {"a transport without a seconds timeline plays and stops, never seeks",
     {{1024, {BLOCK_PLAY(NO_TIMELINE, NAN)}},
      {2048, {BLOCK_STOP(NO_TIMELINE)}},
      {4096, {BLOCK_PLAY(NO_TIMELINE, NAN)}},
      END_BLOCKS}},
    {"parameter events take effect at their frame",
     {{4096,
       {P(0, ParamGain, -6.0, QLR_PARAM_GAIN_DB, -6.0), P(37, ParamRate, 0.5, QLR_PARAM_RATE, 0.5),
        P(4000, ParamWidth, 0.8, -1, 0.8)}},
      F(4096),
      {1000, {P(999, ParamGain, 3.0, QLR_PARAM_GAIN_DB, 3.0)}},
      F(4096),
      {2000, {P(1, ParamRate, 2.0, QLR_PARAM_RATE, 2.0), P(1, ParamWidth, 0.0, -1, 0.0)}},
      F(4096),
      F(4096),
      END_BLOCKS}},
    {"values out of range are clamped, not a number ignored, unknown ids ignored",
     {{1024,
       {P(0, ParamGain, 100.0, QLR_PARAM_GAIN_DB, 12.0),
        P(10, ParamRate, -3.0, QLR_PARAM_RATE, 0.0)}},
      {2048,
       {P(5, ParamRate, NAN, -1, 0), P(6, 77, 1.0, -1, 0),
        P(7, ParamRate, 1e9, QLR_PARAM_RATE, 8.0)}},
      F(4096),
      {4096, {P(0, ParamGain, -1e9, QLR_PARAM_GAIN_DB, -60.0), P(9, ParamWidth, 7.0, -1, 1.0)}},
      F(4096),
      END_BLOCKS}},
    {"follow transport off: the transport is not heard",
     {{1024, {P(0, ParamFollow, 0.0, -1, 0)}},
      {1024, {BLOCK_PLAY(3.0, NAN)}},
      {2048, {BLOCK_STOP_UNHEARD(0.0)}},
      {4096, {BLOCK_PLAY(1.0, NAN)}},
      {1024, {P(512, ParamFollow, 1.0, -1, 0), PLAY(600, 2.0, 2.0)}},
      {4096, {BLOCK_PLAY(NAN, NAN)}},
      END_BLOCKS}},
};

/* Every script gets its own instance and reference, so no parameter or position carries over from
   one to the next. */
static void checkScripts(const Module* module, Text design, qlr_document* document) {
  for (size_t i = 0; i < sizeof Scripts / sizeof Scripts[0]; ++i) {
    currentCase = Scripts[i].name;
    Run run = startRun(module, design, document);
    const double peak = playScript(&run, Scripts[i].blocks);
    /* Two silent sides would agree sample for sample, so each script also has to be heard. */
    CHECK(peak > 1e-3, "the output is silent (peak %g)", peak);
    endRun(&run);
  }
}

/* Checks the answers for things that do not exist as well as for the one plug-in there is: an
   unknown factory or plug-in id, a second descriptor and a missing host all have to give NULL. */
static void checkEntry(const Module* module) {
  currentCase = "entry and factory";
  CHECK(clap_version_is_compatible(module->entry->clap_version), "entry version %u",
        module->entry->clap_version.major);
  CHECK(module->entry->get_factory("no.such.factory") == NULL, "an unknown factory is given");
  const clap_plugin_factory_t* factory = module->factory;
  CHECK(factory->get_plugin_count(factory) == 1, "%u plug-ins", factory->get_plugin_count(factory));
  CHECK(factory->get_plugin_descriptor(factory, 1) == NULL, "a second descriptor");
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  CHECK(d && strcmp(d->id, "org.quellora.quellora") == 0, "id %s", d ? d->id : "(none)");
  CHECK(d && strcmp(d->name, "Quellora") == 0, "name %s", d ? d->name : "(none)");
  CHECK(d && d->version && *d->version, "no version");
  int instrument = 0, stereo = 0;
  /* The features are a list ended by NULL. Their order is free, so each one is compared with both
     names. */
  for (const char* const* f = d ? d->features : NULL; f && *f; ++f) {
    instrument |= strcmp(*f, CLAP_PLUGIN_FEATURE_INSTRUMENT) == 0;
    stereo |= strcmp(*f, CLAP_PLUGIN_FEATURE_STEREO) == 0;
  }
  CHECK(instrument && stereo, "features lack instrument or stereo");
  CHECK(factory->create_plugin(factory, &Host, "org.quellora.other") == NULL,
        "an unknown id is made");
  CHECK(factory->create_plugin(factory, NULL, d->id) == NULL, "made without a host");
}

/* Asks an instance that was never activated, as a host may do before it sets up its audio. */
static void checkPorts(const Module* module) {
  currentCase = "audio and note ports";
  Instance instance = newInstance(module);
  const clap_plugin_t* p = instance.plugin;
  CHECK(instance.audioPorts->count(p, true) == 0, "audio inputs");
  CHECK(instance.audioPorts->count(p, false) == 1, "audio outputs");
  clap_audio_port_info_t info;
  CHECK(instance.audioPorts->get(p, 0, false, &info), "output port info");
  CHECK(info.channel_count == 2 && strcmp(info.port_type, CLAP_PORT_STEREO) == 0,
        "%u channels, type %s", info.channel_count, info.port_type);
  CHECK(info.flags & CLAP_AUDIO_PORT_IS_MAIN, "not the main port");
  CHECK(!instance.audioPorts->get(p, 1, false, &info) &&
            !instance.audioPorts->get(p, 0, true, &info),
        "ports that do not exist");
  CHECK(instance.notePorts && instance.notePorts->count(p, true) == 0 &&
            instance.notePorts->count(p, false) == 0,
        "note ports");
  p->destroy(p);
}

static void checkParamInfo(const Module* module) {
  currentCase = "parameter info and values";
  /* In the order of the ids, because the loop below uses the same index for get_info and for this
     table. */
  static const struct {
    clap_id id;
    const char* name;
    double min, max, def;
    int stepped;
  } Expected[] = {
      {ParamGain, "Gain", -60.0, 12.0, 0.0, 0},
      {ParamRate, "Rate", 0.0, 8.0, 1.0, 0},
      {ParamWidth, "Width", 0.0, 1.0, 0.0, 0},
      {ParamFollow, "Follow transport", 0.0, 1.0, 1.0, 1},
  };
  const uint32_t count = sizeof Expected / sizeof Expected[0];
  Instance instance = newInstance(module);
  const clap_plugin_t* p = instance.plugin;
  CHECK(instance.params->count(p) == count, "%u parameters", instance.params->count(p));
  for (uint32_t i = 0; i < count; ++i) {
    clap_param_info_t info;
    CHECK(instance.params->get_info(p, i, &info), "info %u", i);
    CHECK(info.id == Expected[i].id && strcmp(info.name, Expected[i].name) == 0,
          "%u: id %u name %s", i, info.id, info.name);
    CHECK(info.min_value == Expected[i].min && info.max_value == Expected[i].max &&
              info.default_value == Expected[i].def,
          "%s: range %g..%g default %g", info.name, info.min_value, info.max_value,
          info.default_value);
    /* The flag is a bit somewhere in the mask; the double negation makes it 0 or 1, as in the
       table. */
    CHECK(!!(info.flags & CLAP_PARAM_IS_STEPPED) == Expected[i].stepped, "%s: stepped", info.name);
    CHECK(info.flags & CLAP_PARAM_IS_AUTOMATABLE, "%s: not automatable", info.name);
    /* No parameter has the default -1, so a get_value that returns true without storing anything
       is caught. */
    double value = -1.0;
    CHECK(instance.params->get_value(p, info.id, &value) && value == Expected[i].def,
          "%s: value %g", info.name, value);
  }
  clap_param_info_t info;
  double value;
  CHECK(!instance.params->get_info(p, count, &info), "info past the end");
  CHECK(!instance.params->get_value(p, 99, &value), "value of an unknown id");

  /* Values the host flushes while inactive are kept and reported. */
  EventList list = {.count = 3};
  list.events[0].param = paramEvent(0, ParamGain, -12.5);
  /* Out of range on purpose: 20 has to come back as 8, the greatest rate. The 0.7 for the stepped
     parameter below has to come back as 1. */
  list.events[1].param = paramEvent(0, ParamRate, 20.0);
  list.events[2].param = paramEvent(0, ParamFollow, 0.7);
  const clap_input_events_t in = {&list, listSize, listGet};
  const clap_output_events_t out = {NULL, outPush};
  instance.params->flush(p, &in, &out);
  /* The width is listed though it was not flushed: it has to keep its default. */
  static const struct {
    clap_id id;
    double value;
  } Flushed[] = {{ParamGain, -12.5}, {ParamRate, 8.0}, {ParamWidth, 0.0}, {ParamFollow, 1.0}};
  for (size_t i = 0; i < sizeof Flushed / sizeof Flushed[0]; ++i) {
    CHECK(instance.params->get_value(p, Flushed[i].id, &value) && value == Flushed[i].value,
          "flushed %u: %g, not %g", Flushed[i].id, value, Flushed[i].value);
  }
  p->destroy(p);
}

/* Checks the text of values in three ways: exact pairs that convert in both directions, input as a
   user might type it, and a sweep over the ranges that allows for rounding. */
static void checkParamText(const Module* module) {
  currentCase = "parameter text";
  Instance instance = newInstance(module);
  const clap_plugin_t* p = instance.plugin;
  static const struct {
    clap_id id;
    double value;
    const char* text;
  } Shown[] = {
      {ParamGain, -6.0, "-6.00 dB"}, {ParamGain, 0.0, "0.00 dB"}, {ParamGain, 12.0, "12.00 dB"},
      {ParamRate, 1.0, "1.000"},     {ParamRate, 0.125, "0.125"}, {ParamWidth, 0.5, "0.500"},
      {ParamFollow, 1.0, "On"},      {ParamFollow, 0.0, "Off"},
  };
  char text[64];
  for (size_t i = 0; i < sizeof Shown / sizeof Shown[0]; ++i) {
    CHECK(instance.params->value_to_text(p, Shown[i].id, Shown[i].value, text, sizeof text) &&
              strcmp(text, Shown[i].text) == 0,
          "%u %g shows \"%s\", not \"%s\"", Shown[i].id, Shown[i].value, text, Shown[i].text);
    /* NAN equals nothing, so a conversion that claims success without storing a value fails the
       comparison. */
    double back = NAN;
    CHECK(instance.params->text_to_value(p, Shown[i].id, Shown[i].text, &back) &&
              back == Shown[i].value,
          "\"%s\" reads as %g", Shown[i].text, back);
  }
  /* Spaces, the case of letters and a missing unit are forgiven and numbers out of range are
     clamped, so "100 dB" reads as 12. Other text after the number, a wrong unit, and numbers that
     are not finite are refused. For refused rows the value is not compared. */
  static const struct {
    clap_id id;
    const char* text;
    int ok;
    double value;
  } Read[] = {
      {ParamGain, "-6", 1, -6.0},
      {ParamGain, "  -3.5dB ", 1, -3.5},
      {ParamGain, "-3.5 DB", 1, -3.5},
      {ParamGain, "100 dB", 1, 12.0},
      {ParamGain, "loud", 0, 0},
      {ParamGain, "", 0, 0},
      {ParamGain, "-6 dB x", 0, 0},
      {ParamGain, "nan", 0, 0},
      {ParamGain, "1e999", 0, 0},
      {ParamRate, "2", 1, 2.0},
      {ParamRate, "-1", 1, 0.0},
      {ParamRate, "2 dB", 0, 0},
      {ParamWidth, "0.25", 1, 0.25},
      {ParamFollow, "off", 1, 0.0},
      {ParamFollow, " ON ", 1, 1.0},
      {ParamFollow, "1", 1, 1.0},
      {ParamFollow, "0.2", 1, 0.0},
      {ParamFollow, "maybe", 0, 0},
      {99, "1", 0, 0},
  };
  for (size_t i = 0; i < sizeof Read / sizeof Read[0]; ++i) {
    double value = NAN;
    const int ok = instance.params->text_to_value(p, Read[i].id, Read[i].text, &value);
    CHECK(ok == Read[i].ok && (!ok || value == Read[i].value), "%u \"%s\": %s %g", Read[i].id,
          Read[i].text, ok ? "reads" : "refused", value);
  }
  /* Any value shown reads back to within the text's precision. */
  static const struct {
    clap_id id;
    double step;
  } Sweep[] = {{ParamGain, 0.005}, {ParamRate, 0.0005}, {ParamWidth, 0.0005}};
  for (size_t i = 0; i < sizeof Sweep / sizeof Sweep[0]; ++i) {
    clap_param_info_t info;
    instance.params->get_info(p, (uint32_t)i, &info);
    for (int k = 0; k <= 100; ++k) {
      /* The added 1e-4 puts the values between the digits shown, so rounding really takes place: a
         gain of -59.2799 shows as -59.28. At k = 100 it also passes the maximum, 12.0001 for the
         gain, which is why the comparison uses the smaller of v and the maximum. */
      const double v = info.min_value + (info.max_value - info.min_value) * k / 100.0 + 1e-4;
      double back = NAN;
      CHECK(instance.params->value_to_text(p, info.id, v, text, sizeof text) &&
                instance.params->text_to_value(p, info.id, text, &back) &&
                fabs(back - fmin(v, info.max_value)) <= Sweep[i].step,
            "%s %g -> \"%s\" -> %g", info.name, v, text, back);
    }
  }
  CHECK(!instance.params->value_to_text(p, 99, 1.0, text, sizeof text), "text of an unknown id");
  CHECK(!instance.params->value_to_text(p, ParamGain, 1.0, text, 0), "text into no room");
  CHECK(instance.params->value_to_text(p, ParamGain, -6.0, text, 4) && strcmp(text, "-6.") == 0,
        "text cut to fit: \"%s\"", text);
  p->destroy(p);
}

/* 14670 frames, about 0.3 s, without any event or transport, for cases that need both sides to go
   on playing. */
static const Block PlainBlocks[] = {F(4096), F(333), F(4096), F(1), F(2048), F(4096), END_BLOCKS};

/* Follows a design from the text through a first instance into a second one. The saved bytes are
   compared with what the runtime writes for the same document, so the plug-in may not add anything
   of its own to the state. */
static void checkState(const Module* module, Text design, qlr_document* document) {
  currentCase = "state saved into a second instance";
  size_t needed = 0;
  /* Without a buffer the call tells the size needed, and the second call fills a buffer of that
     size. */
  qlr_document_save(document, NULL, 0, &needed);
  char* xml = malloc(needed);
  CHECK(qlr_document_save(document, xml, needed, &needed) == QLR_OK, "runtime save");

  Run first = startRun(module, design, document);
  playScript(&first, PlainBlocks);
  int ok = 0;
  OutStream saved = saveState(&first.instance, 0, &ok);
  CHECK(ok && saved.size == needed && memcmp(saved.data, xml, needed) == 0,
        "the state is not the design's XML form (%zu bytes, %zu expected)", saved.size, needed);
  /* A stream that takes a little at a time gets the same bytes. */
  OutStream pieces = saveState(&first.instance, 100, &ok);
  CHECK(ok && pieces.size == saved.size && memcmp(pieces.data, saved.data, saved.size) == 0,
        "the state written in pieces differs");
  endRun(&first);

  /* Loaded from a stream that gives 7 bytes at a time. */
  Run second = {newInstance(module), newReference(document), 0.0, 1, 0, 0, NAN, 0};
  /* Such short pieces make the plug-in go on reading until it gets 0; one that took a short read
     for the end would see 7 bytes of the design. */
  InStream in = {saved.data, saved.size, 0, 7, -1, 0, 0};
  CHECK(loadState(&second.instance, in), "the saved state is refused");
  startInstance(&second.instance);
  const double peak = playScript(&second, Scripts[2].blocks);
  CHECK(peak > 1e-3, "the second instance is silent");
  /* Saving after loading has to give the same bytes again, so repeated saves of a project do not
     change it. */
  OutStream again = saveState(&second.instance, 0, &ok);
  CHECK(ok && again.size == saved.size && memcmp(again.data, saved.data, saved.size) == 0,
        "the second instance saves other bytes");
  endRun(&second);
  free(saved.data);
  free(pieces.data);
  free(again.data);
  free(xml);

  currentCase = "no state before a design";
  Instance empty = newInstance(module);
  saved = saveState(&empty, 0, &ok);
  CHECK(!ok, "a state saved without a design");
  free(saved.data);
  startInstance(&empty);
  /* The reference starts out silent and gives zeros throughout, so the plug-in without a design
     has to write exact zeros rather than leave the buffer alone. */
  Run silent = {empty, newReference(document), 0.0, 1, 1, 0, NAN, 0};
  CHECK(playScript(&silent, PlainBlocks) == 0.0, "sound without a design");
  endRun(&silent);
}

/* The reference is made from the same old text, so the case shows that the plug-in plays the old
   form as the runtime does. Saving then has to give the XML form, whatever form was loaded. */
static void checkOldForm(const Module* module, Text oldForm) {
  currentCase = "the older text form loads";
  qlr_document* document = loadDocument(oldForm);
  Run run = startRun(module, oldForm, document);
  CHECK(playScript(&run, Scripts[0].blocks) > 1e-3, "silent");
  int ok = 0;
  OutStream saved = saveState(&run.instance, 0, &ok);
  /* The size is tested first, so that the five bytes compared exist. */
  CHECK(ok && saved.size > 5 && memcmp(saved.data, "<?xml", 5) == 0, "not saved in the XML form");
  free(saved.data);
  endRun(&run);
  qlr_document_release(document);
}

static void checkHostileStreams(const Module* module, Text design, qlr_document* document) {
  /* Shares the memory of the design, so it is not freed. */
  Text truncated = {design.data, design.size / 2};
  size_t xmlSize = 0;
  qlr_document_save(document, NULL, 0, &xmlSize);
  static char zeros[1000];
  static const char garbage[] = "\xff\xfe<noise version=\"0.1\"><filter type=\"99999\"";
  /* The fields after the size are at, chunk, failAfter, endless and overreport. The stream that
     fails halfway gives 5 pieces of 64 bytes, 320 in all, before it returns -1. */
  const struct {
    const char* name;
    InStream in;
  } Streams[] = {
      {"empty", {"", 0, 0, 0, -1, 0, 0}},
      {"garbage", {garbage, sizeof garbage - 1, 0, 0, -1, 0, 0}},
      {"cut in half", {truncated.data, truncated.size, 0, 0, -1, 0, 0}},
      {"zero bytes", {zeros, sizeof zeros, 0, 0, -1, 0, 0}},
      {"fails at once", {design.data, design.size, 0, 0, 0, 0, 0}},
      {"fails halfway", {design.data, design.size, 0, 64, 5, 0, 0}},
      {"reads more than asked", {design.data, design.size, 0, 0, -1, 0, 1}},
      {"never ends", {NULL, 0, 0, 0, -1, 1, 0}},
  };
  for (size_t i = 0; i < sizeof Streams / sizeof Streams[0]; ++i) {
    currentCase = Streams[i].name;
    /* A refused state leaves the design that plays as it was. */
    Run run = startRun(module, design, document);
    playScript(&run, PlainBlocks);
    /* The reference is told nothing of the load, so the blocks played after it also show that a
       refused stream neither restarts nor changes the sound. */
    CHECK(!loadState(&run.instance, Streams[i].in), "a stream that is no design is taken");
    playScript(&run, PlainBlocks);
    int ok = 0;
    OutStream saved = saveState(&run.instance, 0, &ok);
    CHECK(ok && saved.size == xmlSize, "the design was lost");
    free(saved.data);
    endRun(&run);
    /* Nor does a refused stream give a fresh instance a design. */
    Instance fresh = newInstance(module);
    CHECK(!loadState(&fresh, Streams[i].in), "taken by a fresh instance");
    fresh.plugin->destroy(fresh.plugin);
  }
  /* The plug-in has to look at the function pointer before it calls it; the other streams all have
     one. */
  const clap_istream_t nullRead = {NULL, NULL};
  Instance fresh = newInstance(module);
  currentCase = "a stream without a read function";
  CHECK(!fresh.state->load(fresh.plugin, &nullRead), "taken");
  fresh.plugin->destroy(fresh.plugin);
}

static void checkLoadWhilePlaying(const Module* module, Text design, qlr_document* document,
                                  Text other) {
  currentCase = "a design loaded while playing is swapped in as the engine swaps it";
  /* Used by the references of both parts of this case, so it is released at the very end. */
  qlr_document* second = loadDocument(other);
  Run run = startRun(module, design, document);
  playScript(&run, PlainBlocks);
  /* Taken right before the load, since the count also holds the requests of earlier cases; only a
     rise across the load shows that this one asked. */
  const int asked = callbacksAsked;
  CHECK(loadText(&run.instance, other), "the second design is refused");
  CHECK(callbacksAsked > asked, "no main-thread callback asked to free the old design");
  /* Both sides change the design between the same two blocks, so the swap has to sound alike from
     the next frame on. */
  qlr_engine_set_document(run.reference, second);
  run.instance.plugin->on_main_thread(run.instance.plugin);
  CHECK(playScript(&run, Scripts[0].blocks) > 1e-3, "silent");
  run.instance.plugin->on_main_thread(run.instance.plugin);
  endRun(&run);

  currentCase = "a design loaded while the transport plays starts at the song position";
  /* Playing runs 6144 frames from 1 s, which leaves the host's clock at 1.128 s. After the load
     the plug-in has to start the new design there, and INFINITY makes the reference seek to that
     same position in the first block. */
  static const Block Playing[] = {
      {2048, {BLOCK_PLAY(1.0, 1.0)}}, {4096, {BLOCK_PLAY(NAN, NAN)}}, END_BLOCKS};
  static const Block After[] = {{1024, {BLOCK_PLAY(NAN, INFINITY)}},
                                {4096, {BLOCK_PLAY(NAN, NAN)}},
                                {4096, {BLOCK_PLAY(NAN, NAN)}},
                                END_BLOCKS};
  run = startRun(module, design, document);
  playScript(&run, Playing);
  CHECK(loadText(&run.instance, other), "the second design is refused");
  qlr_engine_set_document(run.reference, second);
  CHECK(playScript(&run, After) > 1e-3, "silent");
  endRun(&run);
  qlr_document_release(second);
}

/* The instance is kept through all three parts while the reference is made anew for each
   activation. The parameters are set on each new reference by hand, so the samples agree only if
   the plug-in has kept them itself. */
static void checkReactivation(const Module* module, Text design, qlr_document* document) {
  currentCase = "reactivated: from 0 again with the parameters set before";
  Run run = startRun(module, design, document);
  static const Block SetGain[] = {
      {1024,
       {P(0, ParamGain, -9.0, QLR_PARAM_GAIN_DB, -9.0), P(0, ParamRate, 1.5, QLR_PARAM_RATE, 1.5)}},
      F(4096),
      END_BLOCKS};
  playScript(&run, SetGain);
  stopInstance(&run.instance);
  startInstance(&run.instance);
  qlr_engine_destroy(run.reference);
  run.reference = newReference(document);
  qlr_engine_set_param(run.reference, QLR_PARAM_GAIN_DB, -9.0);
  qlr_engine_set_param(run.reference, QLR_PARAM_RATE, 1.5);
  /* The steady time told to the plug-in starts over with the new activation, and failure messages
     count from there. */
  run.frame = 0;
  playScript(&run, PlainBlocks);

  currentCase = "blocks longer than the engine's";
  /* The plug-in has to cut these blocks up itself, as renderReference does for the engine. 16384
     is exactly four pieces, 16383 ends with a short one, and the 5 frames between them show that a
     small block still works after a long one. */
  static const Block Long[] = {F(10000), F(LONG_FRAMES), F(5), F(LONG_FRAMES - 1), END_BLOCKS};
  stopInstance(&run.instance);
  startInstanceWith(&run.instance, LONG_FRAMES);
  qlr_engine_destroy(run.reference);
  run.reference = newReference(document);
  qlr_engine_set_param(run.reference, QLR_PARAM_GAIN_DB, -9.0);
  qlr_engine_set_param(run.reference, QLR_PARAM_RATE, 1.5);
  CHECK(playScript(&run, Long) > 1e-3, "silent");

  currentCase = "reset: from the start";
  /* A reset puts the position back but not the parameters, so the reference only seeks to 0 and
     keeps its gain and rate. */
  run.instance.plugin->reset(run.instance.plugin);
  qlr_engine_seek(run.reference, 0.0);
  playScript(&run, PlainBlocks);
  endRun(&run);
}

/* The host's two threads at once: the audio thread plays with transport and
 * parameter events while the main thread loads and saves states, answers
 * callbacks and reads values. Nothing to compare against (the main thread's
 * timing decides what is heard when); the sound stays sound, and the design
 * loaded last is the one saved. */
typedef struct {
  const Instance* instance;
  /* Set by the audio thread as its last act; the main thread loads and saves until then. */
  atomic_int done;
  /* This and the peak are written by the audio thread without a lock, so the main thread reads
     them after pthread_join. */
  int badSamples;
  double peak;
} AudioThread;

/* Plays 3000 blocks of 256 frames, 16 s of sound, as fast as the plug-in gives them. The event
   times 3, 100 and 200 rise and lie inside the block, so the list stays in order when several fall
   into one block. */
static void* playAudio(void* arg) {
  AudioThread* audio = arg;
  enum { Blocks = 3000, Frames = 256 };
  static float out[2][Frames];
  double seconds = 0.0;
  for (int b = 0; b < Blocks; ++b) {
    EventList list = {.count = 0};
    if (b % 7 == 0)
      list.events[list.count++].param = paramEvent(3, ParamGain, -(b % 30));
    if (b % 11 == 0)
      list.events[list.count++].param = paramEvent(100, ParamRate, 0.5 + (b % 4) * 0.5);
    if (b % 13 == 0)
      list.events[list.count++].param = paramEvent(200, ParamWidth, (b % 5) * 0.25);
    if (b % 97 == 0)
      seconds = (b % 3) * 0.7; /* the host jumps */
    /* Out of every 500 blocks the last 50 are stopped. The position stands still meanwhile, so
       starting and stopping mix with the jumps and the loads. */
    const int playing = b % 500 < 450;
    clap_event_transport_t transport = transportEvent(0, playing, seconds);
    const clap_input_events_t in = {&list, listSize, listGet};
    const clap_output_events_t outEvents = {NULL, outPush};
    float* channels[2] = {out[0], out[1]};
    clap_audio_buffer_t buffer = {channels, NULL, 2, 0, 0};
    const clap_process_t process = {
        (int64_t)b * Frames, Frames, &transport, NULL, &buffer, 0, 1, &in, &outEvents};
    audio->instance->plugin->process(audio->instance->plugin, &process);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < Frames; ++i) {
        /* The samples cannot be foretold, so they just have to be finite and within a wide bound.
           The test for finite numbers comes first because a NAN would pass the comparison. */
        if (!isfinite(out[c][i]) || fabsf(out[c][i]) > 100.0f)
          ++audio->badSamples;
        else if (fabsf(out[c][i]) > audio->peak)
          audio->peak = fabsf(out[c][i]);
      }
    if (playing)
      seconds += Frames / RATE;
  }
  atomic_store(&audio->done, 1);
  return NULL;
}

static void checkThreads(const Module* module, Text design, Text other) {
  currentCase = "two threads";
  Instance instance = newInstance(module);
  CHECK(loadText(&instance, design), "refused");
  startInstance(&instance);
  AudioThread audio = {&instance, 0, 0, 0.0};
  pthread_t thread;
  if (pthread_create(&thread, NULL, playAudio, &audio) != 0) {
    fprintf(stderr, "no audio thread\n");
    exit(2);
  }
  int loads = 0, seen = atomic_load(&callbacksAsked);
  /* Goes on for as long as the audio thread plays, so the number of loads depends on the machine.
     The two designs alternate, beginning with `other`. */
  while (!atomic_load(&audio.done)) {
    CHECK(loadText(&instance, loads % 2 ? design : other), "load %d refused", loads);
    ++loads;
    /* The count is stored before on_main_thread is called, so a request that arrives during the
       call is seen in the next round. */
    if (atomic_load(&callbacksAsked) != seen) {
      seen = atomic_load(&callbacksAsked);
      instance.plugin->on_main_thread(instance.plugin);
    }
    double value;
    /* The audio thread sends gains from 0 down to -29, and the default is 0, so any other value
       would be a torn or foreign one. */
    CHECK(instance.params->get_value(instance.plugin, ParamGain, &value) && value <= 0.0 &&
              value >= -29.0,
          "gain %g", value);
    int ok = 0;
    OutStream saved = saveState(&instance, 0, &ok);
    CHECK(ok, "save while playing");
    free(saved.data);
  }
  /* After this the plug-in has one thread again, and the results of the audio thread may be read. */
  pthread_join(thread, NULL);
  CHECK(audio.badSamples == 0 && audio.peak > 1e-3, "%d samples out of bounds, peak %g",
        audio.badSamples, audio.peak);
  CHECK(loads > 1, "only %d loads while playing", loads);
  /* The last load had the number loads - 1. After 3 loads that is number 2, an even one, which
     took `other`. */
  qlr_document* last = loadDocument(loads % 2 ? other : design);
  size_t needed = 0;
  qlr_document_save(last, NULL, 0, &needed);
  char* xml = malloc(needed);
  qlr_document_save(last, xml, needed, &needed);
  int ok = 0;
  OutStream saved = saveState(&instance, 0, &ok);
  CHECK(ok && saved.size == needed && memcmp(saved.data, xml, needed) == 0,
        "the design saved is not the one loaded last");
  free(saved.data);
  free(xml);
  qlr_document_release(last);
  instance.plugin->on_main_thread(instance.plugin);
  stopInstance(&instance);
  instance.plugin->destroy(instance.plugin);
}

/* Opens the module and initialises it; without a working entry or factory the program ends. init
   has to succeed before the factory is asked for, and main calls deinit in the end. */
static Module openModule(const char* path) {
  Module module = {0};
  module.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module.handle) {
    fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    exit(2);
  }
  module.entry = dlsym(module.handle, "clap_entry");
  if (!module.entry || !module.entry->init(path)) {
    fprintf(stderr, "%s has no working clap_entry\n", path);
    exit(2);
  }
  module.factory = module.entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  if (!module.factory) {
    fprintf(stderr, "%s has no plug-in factory\n", path);
    exit(2);
  }
  /* Nothing but the entry is visible from outside. */
  static const char* const Hidden[] = {"qlr_engine_create", "qlr_document_load",
                                       "qlr_engine_process"};
  /* dlsym also searches the libraries the module depends on, so finding a name is no failure by
     itself. dladdr tells which file the symbol lies in, and only the module's own path counts as
     an export. */
  for (size_t i = 0; i < sizeof Hidden / sizeof Hidden[0]; ++i) {
    void* symbol = dlsym(module.handle, Hidden[i]);
    Dl_info info;
    currentCase = "exports";
    CHECK(!symbol || (dladdr(symbol, &info) && strcmp(info.dli_fname, path) != 0), "%s is exported",
          Hidden[i]);
  }
  return module;
}

/* Exit code 0 means that all checks passed, 1 that some failed, and 2 that the test could not be
   run. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: clap_host_test PLUGIN.clap DATA_DIR\n");
    return 2;
  }
  Module module = openModule(argv[1]);
  Text design = readFile(argv[2], "play_sweep.crv");
  Text other = readFile(argv[2], "play_nofilters.crv");
  Text oldForm = readFile(argv[2], "old_form.crv");
  /* Shared by the references of most cases, which set it on their engines, so it is released after
     the last of them. */
  qlr_document* document = loadDocument(design);

  checkEntry(&module);
  checkPorts(&module);
  checkParamInfo(&module);
  checkParamText(&module);
  checkScripts(&module, design, document);
  checkState(&module, design, document);
  checkOldForm(&module, oldForm);
  checkHostileStreams(&module, design, document);
  checkLoadWhilePlaying(&module, design, document, other);
  checkReactivation(&module, design, document);
  checkThreads(&module, design, other);

  qlr_document_release(document);
  free(design.data);
  free(other.data);
  free(oldForm.data);
  /* Every instance has been destroyed by now. deinit is code of the module, so it has to run
     before dlclose unmaps it. */
  module.entry->deinit();
  dlclose(module.handle);
  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
