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

typedef enum {
  QLR_PARAM_GAIN_DB = 0, /* output gain in dB, on top of the design's amplitude */
  QLR_PARAM_RATE = 1,    /* document seconds per second: 1 as designed, 0 holds the moment */
  QLR_PARAM_WIDTH = 2    /* the source's stereo width, 0 (identical channels) to 1 */
} qlr_param;

typedef struct {
  uint32_t struct_size; /* sizeof(qlr_engine_config) */
  double sample_rate;
  uint32_t max_block_frames;
  uint32_t seed; /* 0: the renderer's default start state */
} qlr_engine_config;

QLR_API uint32_t qlr_abi_version(void); /* 1 */
QLR_API const char* qlr_version_string(void);

/* Either file form (the XML form or the older text form). */
QLR_API qlr_status qlr_document_load(const char* text, size_t length, qlr_document** out,
                                     char* error, size_t error_capacity);
QLR_API qlr_status qlr_document_load_file(const char* path, qlr_document** out, char* error,
                                          size_t error_capacity);
/* The XML form, byte-identical to the file a save writes. *needed receives
 * the length in bytes (without a terminating zero); a buffer of less
 * capacity is left as it is and QLR_ERROR_ARGUMENT returned. */
QLR_API qlr_status qlr_document_save(const qlr_document* document, char* buffer, size_t capacity,
                                     size_t* needed);
/* Seconds to the last node of any of the design's curves. */
QLR_API double qlr_document_duration(const qlr_document* document);
QLR_API void qlr_document_release(qlr_document* document);

QLR_API qlr_status qlr_engine_create(const qlr_engine_config* config, qlr_engine** out);
QLR_API void qlr_engine_destroy(qlr_engine* engine);
/* Any thread; takes a reference. Swaps at the next block with the seek
 * cross-fade. */
QLR_API qlr_status qlr_engine_set_document(qlr_engine* engine, qlr_document* document);
QLR_API qlr_status qlr_engine_seek(qlr_engine* engine, double seconds);        /* any thread */
QLR_API qlr_status qlr_engine_set_param(qlr_engine* engine, qlr_param param,
                                        double value);                       /* any thread */
/* Audio thread; planar, 1 or 2 channels (one channel is the left). */
QLR_API qlr_status qlr_engine_process(qlr_engine* engine, float* const* channels,
                                      uint32_t channel_count, uint32_t frames);
QLR_API qlr_status qlr_engine_process_interleaved(qlr_engine* engine, float* out,
                                                  uint32_t channel_count, uint32_t frames);
/* Frees retired documents; not the audio thread. */
QLR_API void qlr_engine_collect(qlr_engine* engine);

#ifdef __cplusplus
}
#endif

#endif /* QUELLORA_QUELLORA_H */
