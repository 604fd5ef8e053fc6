// SPDX-License-Identifier: MIT
#include "runtime/Voice.h"

#include <algorithm>

#include "doc/Document.h"

namespace quellora {

Voice::Voice(const Config& config)
    : m_maxBlockFrames(config.maxBlockFrames), m_noise(config.noise), m_engine(config.sampleRate),
      m_spare(static_cast<std::size_t>(config.maxBlockFrames)) {}

// Call with m_control held, since it uses the builder and m_width. A width set by the caller
// overrides the document's in a copy of the source, leaving the document unchanged.
std::shared_ptr<const DesignSnapshot> Voice::snapshotOf(const Document& document) {
  std::vector<const Filter*> filters;
  filters.reserve(document.filters().size());
  for (const auto& filter : document.filters())
    filters.push_back(filter.get());
  NoiseSource source = document.source();
  if (m_width)
    source.width = *m_width;
  return m_builder.build(filters, document.ampFilter(), source);
}

void Voice::setDocument(std::shared_ptr<const Document> document) {
  const std::lock_guard lock(m_control);
  // Another design shares nothing with the one before: every filter is
  // copied afresh, under keys of its own.
  m_builder.clear();
  std::shared_ptr<const DesignSnapshot> snapshot = snapshotOf(*document);
  if (m_started.load(std::memory_order_acquire)) {
    // A replacement begins at 0.0; m_startTime serves only the first design.
    m_engine.replace(std::move(snapshot), 0.0);
  } else {
    // The audio side has not touched the engine yet and will not before
    // the flag says so.
    m_engine.start(std::move(snapshot), m_startTime, m_noise);
    // Stored after start() has finished. The release pairs with the acquire in process(), so an
    // audio thread that sees true also sees the started engine.
    m_started.store(true, std::memory_order_release);
  }
  // Kept so that setWidth can build a new snapshot later.
  m_document = std::move(document);
}

void Voice::seek(double t) {
  const std::lock_guard lock(m_control);
  // Before the first design the time is only remembered: seek(12.5) makes that design start at
  // 12.5.
  if (m_started.load(std::memory_order_acquire))
    m_engine.seek(t);
  else
    m_startTime = t;
}

void Voice::setGainDb(double gainDb) {
  const std::lock_guard lock(m_control);
  m_engine.setGainDb(gainDb);
}

void Voice::setRate(double rate) {
  const std::lock_guard lock(m_control);
  m_engine.setRate(rate);
}

void Voice::setWidth(double width) {
  const std::lock_guard lock(m_control);
  m_width = width;
  // Without a document the width just waits for setDocument. The builder is not cleared, because
  // the design is still the same one.
  if (m_document)
    m_engine.publish(snapshotOf(*m_document));
}

void Voice::collect() {
  const std::lock_guard lock(m_control);
  m_engine.collect();
}

void Voice::process(float* left, float* right, int frames) noexcept {
  if (!m_started.load(std::memory_order_acquire)) {
    std::fill(left, left + frames, 0.0f);
    if (right != nullptr)
      std::fill(right, right + frames, 0.0f);
    return;
  }
  // For mono the right channel is rendered into the spare buffer and discarded, so frames must not
  // exceed m_maxBlockFrames.
  m_engine.process(left, right != nullptr ? right : m_spare.data(), frames);
}

void Voice::processInterleaved(float* out, int channels, int frames) noexcept {
  if (channels == 1) {
    process(out, nullptr, frames);
    return;
  }
  if (!m_started.load(std::memory_order_acquire)) {
    std::fill(out, out + 2 * frames, 0.0f);
    return;
  }
  m_engine.processInterleaved(out, frames);
}

} // namespace quellora
