// SPDX-License-Identifier: MIT
// The C interface of libquellora. Every function catches whatever the core
// throws at this boundary: a C caller (a game, a plug-in host) gets a status
// and, where it asked for one, a message, never an exception.

#define QLR_BUILDING_LIBRARY
#include "quellora/quellora.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/DocumentSpan.h"
#include "runtime/Voice.h"
#include "synth/Noise.h"

// The handle holds one shared reference. An engine given the document takes a reference of its
// own, so releasing the handle while that engine plays leaves the document alive.
struct qlr_document {
  std::shared_ptr<const quellora::Document> document;
};

struct qlr_engine {
  explicit qlr_engine(const quellora::Voice::Config& config) : voice(config) {}
  quellora::Voice voice;
};

namespace {

using namespace quellora;

constexpr double MinSampleRate = 8000.0;
constexpr double MaxSampleRate = 192000.0;
// A host's largest block is a few thousand frames; the voice keeps a spare
// channel of this many.
constexpr std::uint32_t MaxBlockFrames = 65536;
// Quieter than the float output resolves; louder than any mix wants.
constexpr double MinGainDb = -144.0;
constexpr double MaxGainDb = 48.0;

// Message into Error (cut to fit, always terminated) when there is room.
void writeError(char* error, std::size_t capacity, std::string_view message) {
  // A caller that wants no message passes null or a capacity of 0. Returning here also keeps the
  // subtraction below from wrapping around.
  if (error == nullptr || capacity == 0)
    return;
  // One byte is kept for the terminating zero: with a capacity of 8, "out of memory" is cut to its
  // first 7 characters.
  const std::size_t n = std::min(message.size(), capacity - 1);
  std::memcpy(error, message.data(), n);
  error[n] = '\0';
}

// The common end of both load functions. The caller has checked out and set it to null, and it is
// written only once the whole text has loaded, so a failed load leaves it null.
qlr_status loadText(std::string_view text, qlr_document** out, char* error, std::size_t capacity,
                    std::string_view where) {
  const auto fail = [&](qlr_status status, std::string_view message) {
    writeError(error, capacity,
               where.empty() ? std::string(message)
                             : std::string(where) + ": " + std::string(message));
    return status;
  };
  try {
    auto document = std::make_shared<Document>();
    loadDocumentText(*document, text);
    *out = new qlr_document{std::move(document)};
    // Success empties the message, so a buffer reused between calls never shows an earlier
    // failure.
    writeError(error, capacity, "");
    return QLR_OK;
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it has to be caught first or running out of memory
    // would be reported as a bad document.
    return fail(QLR_ERROR_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return fail(QLR_ERROR_DOCUMENT, e.what());
  } catch (...) {
    return fail(QLR_ERROR_DOCUMENT, "the document cannot be read");
  }
}

// Runs a control call of the voice, turning what it throws into a status.
template <class Call> qlr_status control(qlr_engine* engine, Call call) {
  // Null is refused here for every control call, so the callers check only their own arguments.
  if (engine == nullptr)
    return QLR_ERROR_ARGUMENT;
  try {
    call(engine->voice);
    return QLR_OK;
  } catch (const std::bad_alloc&) {
    return QLR_ERROR_MEMORY;
  } catch (...) {
    return QLR_ERROR_STATE;
  }
}

// The check both process calls share. The null test comes first because the last term reads the
// engine. With a maximum of 512, blocks of 0 to 512 frames pass and 513 is refused.
bool validBlock(const qlr_engine* engine, uint32_t channelCount, uint32_t frames) {
  return engine != nullptr && (channelCount == 1 || channelCount == 2) &&
         frames <= static_cast<std::uint32_t>(engine->voice.maxBlockFrames());
}

} // namespace

extern "C" {

uint32_t qlr_abi_version(void) {
  return QLR_ABI_VERSION;
}

const char* qlr_version_string(void) {
  return QLR_VERSION_TEXT;
}

qlr_status qlr_document_load(const char* text, size_t length, qlr_document** out, char* error,
                             size_t error_capacity) {
  // Null text is accepted with a length of 0 and then loads as empty text.
  if (out == nullptr || (text == nullptr && length > 0)) {
    writeError(error, error_capacity, "no text or no place for the document");
    return QLR_ERROR_ARGUMENT;
  }
  *out = nullptr;
  return loadText(std::string_view(text != nullptr ? text : "", length), out, error, error_capacity,
                  {});
}

qlr_status qlr_document_load_file(const char* path, qlr_document** out, char* error,
                                  size_t error_capacity) {
  if (out == nullptr || path == nullptr) {
    writeError(error, error_capacity, "no path or no place for the document");
    return QLR_ERROR_ARGUMENT;
  }
  *out = nullptr;
  std::string text;
  try {
    // Reading fails separately from parsing, so this step puts the path before its own message;
    // loadText does the same for errors in the content.
    text = readWholeFile(path);
  } catch (const std::bad_alloc&) {
    writeError(error, error_capacity, "out of memory");
    return QLR_ERROR_MEMORY;
  } catch (const std::exception& e) {
    writeError(error, error_capacity, std::string(path) + ": " + e.what());
    return QLR_ERROR_DOCUMENT;
  }
  return loadText(text, out, error, error_capacity, path);
}

// Meant to be called twice: a null buffer with capacity 0 stores the size in needed and returns
// QLR_ERROR_ARGUMENT, then a buffer of that size receives the text. The XML is produced anew on
// each call.
qlr_status qlr_document_save(const qlr_document* document, char* buffer, size_t capacity,
                             size_t* needed) {
  if (document == nullptr || (buffer == nullptr && capacity > 0))
    return QLR_ERROR_ARGUMENT;
  try {
    const std::string text = documentXMLText(*document->document);
    if (needed != nullptr)
      *needed = text.size();
    // A short buffer is left untouched. No terminating zero is written or counted, so 1200 bytes
    // of text fit a capacity of exactly 1200.
    if (capacity < text.size())
      return QLR_ERROR_ARGUMENT;
    std::memcpy(buffer, text.data(), text.size());
    return QLR_OK;
  } catch (const std::bad_alloc&) {
    return QLR_ERROR_MEMORY;
  } catch (...) {
    return QLR_ERROR_STATE;
  }
}

double qlr_document_duration(const qlr_document* document) {
  if (document == nullptr)
    return 0.0;
  const std::optional<TimeSpan> span = documentTimeSpan(*document->document);
  // A document without a time span lasts 0, and so does one whose span ends before time zero: a
  // last of -2.0 gives 0.0.
  return span ? std::max(span->last, 0.0) : 0.0;
}

void qlr_document_release(qlr_document* document) {
  delete document;
}

qlr_status qlr_engine_create(const qlr_engine_config* config, qlr_engine** out) {
  if (out == nullptr)
    return QLR_ERROR_ARGUMENT;
  *out = nullptr;
  // The size is compared before any other field is read, so a caller built with a different struct
  // layout is turned away. The sample rate test is written as a negated range because NaN fails
  // both comparisons and is thereby refused.
  if (config == nullptr || config->struct_size != sizeof(qlr_engine_config) ||
      !(config->sample_rate >= MinSampleRate && config->sample_rate <= MaxSampleRate) ||
      config->max_block_frames < 1 || config->max_block_frames > MaxBlockFrames)
    return QLR_ERROR_ARGUMENT;
  try {
    Voice::Config voice;
    voice.sampleRate = config->sample_rate;
    voice.maxBlockFrames = static_cast<int>(config->max_block_frames);
    // A seed of 0 selects the default noise state, so it cannot be asked for as a state of its
    // own.
    voice.noise = config->seed != 0 ? config->seed : NoiseStartState;
    *out = new qlr_engine(voice);
    return QLR_OK;
  } catch (const std::bad_alloc&) {
    return QLR_ERROR_MEMORY;
  } catch (...) {
    return QLR_ERROR_STATE;
  }
}

// No other thread may still be inside a call on this engine. Null is ignored.
void qlr_engine_destroy(qlr_engine* engine) {
  delete engine;
}

qlr_status qlr_engine_set_document(qlr_engine* engine, qlr_document* document) {
  if (document == nullptr)
    return QLR_ERROR_ARGUMENT;
  // The shared pointer is copied, so the caller still owns its handle and must release it.
  return control(engine, [&](Voice& voice) { voice.setDocument(document->document); });
}

qlr_status qlr_engine_seek(qlr_engine* engine, double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0)
    return QLR_ERROR_ARGUMENT;
  return control(engine, [&](Voice& voice) { voice.seek(seconds); });
}

qlr_status qlr_engine_set_param(qlr_engine* engine, qlr_param param, double value) {
  switch (param) {
  case QLR_PARAM_GAIN_DB:
    // Negated so that NaN is refused too; the rate check below relies on the same form.
    if (!(value >= MinGainDb && value <= MaxGainDb))
      return QLR_ERROR_ARGUMENT;
    return control(engine, [&](Voice& voice) { voice.setGainDb(value); });
  case QLR_PARAM_RATE:
    if (!(value >= 0.0 && value <= Engine::MaxRate))
      return QLR_ERROR_ARGUMENT;
    return control(engine, [&](Voice& voice) { voice.setRate(value); });
  case QLR_PARAM_WIDTH:
    if (!validSourceWidth(value))
      return QLR_ERROR_ARGUMENT;
    return control(engine, [&](Voice& voice) { voice.setWidth(value); });
  }
  // C callers can pass a number outside the enum, which matches no case and ends here.
  return QLR_ERROR_ARGUMENT;
}

qlr_status qlr_engine_process(qlr_engine* engine, float* const* channels, uint32_t channel_count,
                              uint32_t frames) {
  // The second pointer is read only for two channels, so a mono caller may pass an array of one.
  if (!validBlock(engine, channel_count, frames) || channels == nullptr || channels[0] == nullptr ||
      (channel_count == 2 && channels[1] == nullptr))
    return QLR_ERROR_ARGUMENT;
  // This goes to the voice directly, not through control(), whose calls take a lock.
  // Voice::process is noexcept, so there is nothing to catch.
  engine->voice.process(channels[0], channel_count == 2 ? channels[1] : nullptr,
                        static_cast<int>(frames));
  return QLR_OK;
}

qlr_status qlr_engine_process_interleaved(qlr_engine* engine, float* out, uint32_t channel_count,
                                          uint32_t frames) {
  if (!validBlock(engine, channel_count, frames) || out == nullptr)
    return QLR_ERROR_ARGUMENT;
  // The buffer must hold channel_count times frames floats, 1024 for a stereo block of 512.
  engine->voice.processInterleaved(out, static_cast<int>(channel_count), static_cast<int>(frames));
  return QLR_OK;
}

void qlr_engine_collect(qlr_engine* engine) {
  // The status is dropped, so a null engine is quietly ignored.
  control(engine, [](Voice& voice) { voice.collect(); });
}

} // extern "C"
