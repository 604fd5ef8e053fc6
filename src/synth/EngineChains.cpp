// SPDX-License-Identifier: MIT
#include "synth/EngineChains.h"

#include <algorithm>

#include "synth/NoiseValues.h"

namespace quellora {

// Filters, plans, sections and m_keys share one index, which takeOver relies on. The snapshot is
// held as long as the plans that read its curves. The amplitude filter must not be null; its plan
// is made here, so the other methods use gainPlan unchecked.
EngineChains::EngineChains(std::shared_ptr<const DesignSnapshot> snapshot, double sampleRate)
    : m_snapshot(std::move(snapshot)) {
  for (const SnapshotFilter& f : m_snapshot->filters) {
    m_chains.addFilter(*f.filter);
    m_keys.push_back(f.key);
  }
  m_chains.gainPlan.emplace(*m_snapshot->amplitude);
  m_chains.source.start(m_snapshot->source, m_chains.noise);
  setChainsSampleRate(m_chains, static_cast<float>(sampleRate));
}

void EngineChains::start(double t, std::uint32_t noise) {
  m_chains.noise = noise;
  m_chains.source.start(m_snapshot->source, noise);
  seekChains(m_chains, t);
}

void EngineChains::startAfter(const EngineChains& old, double t) {
  m_chains.takeNoiseState(old.m_chains);
  // The source is changed only if its settings differ; otherwise the state taken from the old
  // chains goes on as it is.
  if (!(m_chains.source.settings() == m_snapshot->source))
    m_chains.source.change(m_snapshot->source);
  seekChains(m_chains, t);
}

void EngineChains::seek(double t) {
  seekChains(m_chains, t);
}

void EngineChains::setTimeRate(double rate) {
  for (FilterPlan& plan : m_chains.plans)
    plan.setTimeRate(rate);
  m_chains.gainPlan->setTimeRate(rate);
}

void EngineChains::takeOver(const EngineChains& old) {
  m_chains.takeNoiseState(old.m_chains);
  if (!(m_chains.source.settings() == m_snapshot->source))
    m_chains.source.change(m_snapshot->source);
  const std::size_t oldCount = old.m_keys.size();
  for (std::size_t j = 0; j < m_keys.size(); ++j) {
    // Most edits keep the order: the same place is looked at first.
    std::size_t k = j < oldCount && old.m_keys[j] == m_keys[j] ? j : oldCount;
    // k equal to oldCount means not found. With old keys 1, 2, 3 and new keys 1, 3, the second
    // filter misses at place 1 and this search finds it at 2.
    for (std::size_t i = 0; k == oldCount && i < oldCount; ++i)
      if (old.m_keys[i] == m_keys[j])
        k = i;
    FilterPlan& plan = m_chains.plans[j];
    if (k == oldCount) {
      // The engine asks the amplitude plan alone where blocks start and end, so a new filter has
      // to join the same grid.
      plan.placeOnGridOf(*old.m_chains.gainPlan);
      continue;
    }
    // Comparing addresses is enough: SnapshotBuilder hands on the same copy for an unchanged
    // filter, and both snapshots are alive here, so an address cannot have been reused.
    const bool same = m_snapshot->filters[j].filter == old.m_snapshot->filters[k].filter;
    if (same && m_chains.takeFilterState(static_cast<int>(j), old.m_chains, static_cast<int>(k)))
      continue;
    plan.glideFrom(old.m_chains.plans[k]);
    SectionPair& sections = m_chains.sections[j];
    sections = old.m_chains.sections[k];
    // The old channels shared the left state, so the right one starts from it too.
    if (!old.m_chains.channelsApart)
      sections.right = sections.left;
  }
  const bool sameGain = m_snapshot->amplitude == old.m_snapshot->amplitude;
  if (!(sameGain && m_chains.takeGainState(old.m_chains)))
    m_chains.gainPlan->glideFrom(*old.m_chains.gainPlan);
}

void EngineChains::render(double* v, int frames) noexcept {
  renderNoiseValues(m_chains, v, frames, ValueRange::Headroom);
}

int EngineChains::framesToBlockEnd() const {
  const FilterPlan& gain = *m_chains.gainPlan;
  // At least 1, so that renderValues moves forward and the gain step has a divisor.
  return std::max(gain.blockLen() - gain.counter(), 1);
}

double EngineChains::blockTime() const {
  return m_chains.gainPlan->time();
}

bool EngineChains::atBlockStart() const {
  return m_chains.gainPlan->counter() == 0;
}

} // namespace quellora
