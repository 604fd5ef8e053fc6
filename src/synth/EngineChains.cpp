#include "synth/EngineChains.h"

#include <algorithm>

#include "synth/NoiseValues.h"

namespace quellora {

EngineChains::EngineChains(std::shared_ptr<const DesignSnapshot> snapshot, double sampleRate)
    : m_snapshot(std::move(snapshot)) {
  for (const SnapshotFilter& f : m_snapshot->filters) {
    m_chains.addFilter(*f.filter);
    m_keys.push_back(f.key);
  }
  m_chains.gainCopy = Filter::createCopy(*m_snapshot->amplitude);
  m_chains.source.start(m_snapshot->source, m_chains.noise);
  setChainsSampleRate(m_chains, static_cast<float>(sampleRate));
}

void EngineChains::start(double t, std::uint32_t noise) {
  m_chains.noise = noise;
  m_chains.source.start(m_snapshot->source, noise);
  seekChains(m_chains, t);
}

void EngineChains::seek(double t) {
  seekChains(m_chains, t);
}

void EngineChains::setTimeRate(double rate) {
  for (auto* chain : {&m_chains.leftChain, &m_chains.rightChain})
    for (const auto& copy : *chain)
      copy->setTimeRate(rate);
  m_chains.gainCopy->setTimeRate(rate);
}

namespace {

// Carries Old's sound over into Copy: everything when both read the same
// filter (SameFilter), else its place, the section state and a glide.
void carry(Filter& copy, const Filter& old, bool sameFilter) {
  copy.setTimeRate(old.timeRate());
  if (sameFilter)
    copy.takeRenderState(old);
  else
    copy.glideFrom(old, PlaybackCursor);
}

} // namespace

void EngineChains::takeOver(const EngineChains& old, double t) {
  m_chains.noise = old.m_chains.noise;
  m_chains.source = old.m_chains.source;
  if (!(m_chains.source.settings() == m_snapshot->source))
    m_chains.source.change(m_snapshot->source);
  const double rate = old.m_chains.gainCopy->timeRate();
  const std::size_t oldCount = old.m_keys.size();
  for (std::size_t j = 0; j < m_keys.size(); ++j) {
    // Most edits keep the order: the same place is looked at first.
    std::size_t k = j < oldCount && old.m_keys[j] == m_keys[j] ? j : oldCount;
    for (std::size_t i = 0; k == oldCount && i < oldCount; ++i)
      if (old.m_keys[i] == m_keys[j])
        k = i;
    Filter& left = *m_chains.leftChain[j];
    Filter& right = *m_chains.rightChain[j];
    if (k == oldCount) {
      for (Filter* copy : {&left, &right}) {
        copy->setTimeRate(rate);
        copy->seek(t, PlaybackCursor);
      }
      continue;
    }
    const bool same = m_snapshot->filters[j].filter == old.m_snapshot->filters[k].filter;
    carry(left, *old.m_chains.leftChain[k], same);
    carry(right, *old.m_chains.rightChain[k], same);
  }
  carry(*m_chains.gainCopy, *old.m_chains.gainCopy,
        m_snapshot->amplitude == old.m_snapshot->amplitude);
}

void EngineChains::render(double* v, int frames) noexcept {
  renderNoiseValues(m_chains, v, frames, ValueRange::Headroom);
}

int EngineChains::framesToBlockEnd() const {
  const Filter& gain = *m_chains.gainCopy;
  return std::max(gain.blockLen() - gain.counter(), 1);
}

double EngineChains::blockTime() const {
  return m_chains.gainCopy->time();
}

bool EngineChains::atBlockStart() const {
  return m_chains.gainCopy->counter() == 0;
}

} // namespace quellora
