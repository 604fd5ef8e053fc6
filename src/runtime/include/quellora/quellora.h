/* SPDX-License-Identifier: MIT */
/*
 * libquellora: Quellora designs played where sound is made.
 *
 * A design (qlr_document) is loaded once from a document's text or file and
 * never changes; it is reference-counted, so an engine that plays it keeps it
 * alive after the caller released it. An engine (qlr_engine) is one voice:
 * the design's noise through its filters and gain, rendered frame by frame
 * into the caller's buffers.
 *
 * Threads: qlr_engine_process and qlr_engine_process_interleaved are called
 * on the audio thread only and are real-time safe (no allocation, lock, wait,
 * I/O). qlr_engine_set_document, qlr_engine_seek and qlr_engine_set_param may
 * be called from any other thread, at any time, also while the audio thread
 * processes; what they change is heard from the engine's next block boundary
 * (10 ms of the design) on. qlr_engine_collect frees what the engine has
 * stopped using; call it now and then, never on the audio thread.
 *
 * Errors are returned as status codes; functions that can say more take an
 * error buffer that receives a message (always terminated, cut to fit). No
 * function throws, and a null or wrong argument gives QLR_ERROR_ARGUMENT.
 *
 * The sound: a fresh engine with a design set, a seed S and a rate R plays
 * exactly the samples `quellora-cli render DESIGN --seed S --rate R --bits
 * 32f` writes (full scale 1.0), whatever block sizes it is asked for; one
 * channel is the left one.
 */
#ifndef QUELLORA_QUELLORA_H
#define QUELLORA_QUELLORA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QLR_BUILDING_LIBRARY) && defined(__GNUC__)
#define QLR_API __attribute__((visibility("default")))
#else
#define QLR_API
#endif

/* The interface version this header describes; qlr_abi_version() returns
 * the version of the library actually loaded. */
#define QLR_ABI_VERSION 1

typedef struct qlr_document qlr_document; /* an immutable, reference-counted design */
typedef struct qlr_engine qlr_engine;     /* one voice */

typedef enum {
  QLR_OK = 0,
  QLR_ERROR_ARGUMENT = -1,
  QLR_ERROR_DOCUMENT = -2,
  QLR_ERROR_MEMORY = -3,
  QLR_ERROR_STATE = -4
} qlr_status;

/* Parameters move over one block (10 ms of the design) from the next block
 * boundary on. */
typedef enum {
  QLR_PARAM_GAIN_DB = 0, /* output gain in dB, -144 to +48, on top of the design's amplitude */
  QLR_PARAM_RATE = 1, /* document seconds per second, 0 to 8: 1 as designed, 0 holds the moment */
  QLR_PARAM_WIDTH = 2 /* the source's stereo width, 0 (identical channels) to 1, in place of
                         the design's own */
} qlr_param;

typedef struct {
  uint32_t struct_size;      /* sizeof(qlr_engine_config); another size is refused */
  double sample_rate;        /* 8000 to 192000 Hz */
  uint32_t max_block_frames; /* the most frames one process call asks for, 1 to 65536 */
  uint32_t seed; /* 0: the renderer's default start state; else the generator's state, as
                    quellora-cli render --seed takes it */
} qlr_engine_config;

QLR_API uint32_t qlr_abi_version(void); /* 1 */
QLR_API const char* qlr_version_string(void);

/* Either file form (the XML form or the older text form). On success *out
 * holds a design with one reference; on failure *out is null, the status is
 * QLR_ERROR_DOCUMENT (or QLR_ERROR_MEMORY) and the error buffer, when given,
 * says why (a file's message starts with its path). */
QLR_API qlr_status qlr_document_load(const char* text, size_t length, qlr_document** out,
                                     char* error, size_t error_capacity);
QLR_API qlr_status qlr_document_load_file(const char* path, qlr_document** out, char* error,
                                          size_t error_capacity);
/* The XML form, byte-identical to the file a save writes. *needed receives
 * the length in bytes (without a terminating zero); a buffer of less
 * capacity is left as it is and QLR_ERROR_ARGUMENT returned. */
QLR_API qlr_status qlr_document_save(const qlr_document* document, char* buffer, size_t capacity,
                                     size_t* needed);
/* Seconds to the last node of any of the design's curves (0 without nodes
 * or without a design). */
QLR_API double qlr_document_duration(const qlr_document* document);
/* Gives the caller's reference back; engines keep their own. */
QLR_API void qlr_document_release(qlr_document* document);

/* Allocates everything the engine will need; *out is null on failure. */
QLR_API qlr_status qlr_engine_create(const qlr_engine_config* config, qlr_engine** out);
/* Not while another thread calls the engine. */
QLR_API void qlr_engine_destroy(qlr_engine* engine);
/* Any thread; takes a reference. The first design plays from the time
 * sought so far (0 s unless a seek came first); a later one replaces the
 * design playing at the next block, from 0 s, with the seek cross-fade. */
QLR_API qlr_status qlr_engine_set_document(qlr_engine* engine, qlr_document* document);
/* Any thread; seconds of the design, finite and not negative. */
QLR_API qlr_status qlr_engine_seek(qlr_engine* engine, double seconds);
/* Any thread; a value outside the parameter's range (or not a number) is
 * refused. */
QLR_API qlr_status qlr_engine_set_param(qlr_engine* engine, qlr_param param, double value);
/* Audio thread; planar, 1 or 2 channels (one channel is the left), at most
 * max_block_frames frames. Before any design is set the engine plays
 * silence and returns QLR_OK; a refused call writes nothing. */
QLR_API qlr_status qlr_engine_process(qlr_engine* engine, float* const* channels,
                                      uint32_t channel_count, uint32_t frames);
QLR_API qlr_status qlr_engine_process_interleaved(qlr_engine* engine, float* out,
                                                  uint32_t channel_count, uint32_t frames);
/* Frees what the engine stopped playing (replaced designs and settings);
 * not the audio thread. */
QLR_API void qlr_engine_collect(qlr_engine* engine);

#ifdef __cplusplus
}
#endif

#endif /* QUELLORA_QUELLORA_H */
