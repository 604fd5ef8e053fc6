// SPDX-License-Identifier: MIT
#pragma once
// A lock-free ring of 16-bit stereo frames from one producer thread to one
// consumer thread: the device's reader hands copies of what it plays to the
// window this way. Everything is allocated when the ring is made; Push never
// blocks, allocates or waits: frames that do not fit because the consumer is
// behind are dropped (the newest ones) and counted. Each push is a block that
// keeps the index of its first frame in the producer's count (the frames the
// device has fetched since it opened), so that the consumer sees where frames
// are missing and can tell which time a frame was rendered for.
//
// The producer publishes a block by storing the block count with release
// ordering after writing its frames and its header; the consumer publishes
// what it has read the same way, so that the producer overwrites nothing it
// has not finished with.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quellora {

class SampleRing {
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                "the device's reader may not wait on a lock");

public:
  static constexpr int Channels = 2;
  // About 1.5 s at 44100 Hz, and far more blocks than pushes of a few
  // hundred frames can fill it with.
  static constexpr std::uint32_t DefaultFrames = 65536;
  static constexpr std::uint32_t DefaultBlocks = 1024;

  // What one Pop read: Frames frames (0: the ring was empty) whose first is
  // frame deviceFrame of the producer's count.
  struct Read {
    std::uint64_t deviceFrame = 0;
    std::uint32_t frames = 0;
  };

  // Both capacities are powers of two; throws std::invalid_argument
  // otherwise.
  explicit SampleRing(std::uint32_t capacityFrames = DefaultFrames,
                      std::uint32_t capacityBlocks = DefaultBlocks)
      : m_frameMask(checkedMask(capacityFrames)), m_blockMask(checkedMask(capacityBlocks)),
        m_frames(std::size_t{capacityFrames} * Channels), m_blocks(capacityBlocks) {}

  std::uint32_t capacityFrames() const noexcept { return m_frameMask + 1; }

  // The producer's side. Stores as many of the Count frames (left sample
  // first) as fit, from the first on, as one block starting at deviceFrame;
  // the rest are dropped and counted. Returns the frames stored.
  std::uint32_t push(const std::int16_t* frames, std::uint32_t count,
                     std::uint64_t deviceFrame) noexcept {
    if (count == 0)
      return 0;
    const std::uint64_t tail = m_blockTail.load(std::memory_order_relaxed);
    const bool blockFree = tail - m_blockHead.load(std::memory_order_acquire) <= m_blockMask;
    const std::uint64_t used = m_writeFrame - m_readFrame.load(std::memory_order_acquire);
    const std::uint32_t stored =
        blockFree
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(count, capacityFrames() - used))
            : 0;
    if (stored < count)
      m_dropped.fetch_add(count - stored, std::memory_order_relaxed);
    if (stored == 0)
      return 0;
    copyIn(frames, stored);
    m_blocks[tail & m_blockMask] = {deviceFrame, m_writeFrame, stored};
    m_writeFrame += stored;
    m_blockTail.store(tail + 1, std::memory_order_release);
    return stored;
  }

  // The consumer's side. Copies up to maxFrames frames of the oldest block
  // not yet read into Out (null: skips them); a block is read in order and
  // may take several calls.
  Read pop(std::int16_t* out, std::uint32_t maxFrames) noexcept {
    const std::uint64_t head = m_blockHead.load(std::memory_order_relaxed);
    if (maxFrames == 0 || head == m_blockTail.load(std::memory_order_acquire))
      return {};
    const Block block = m_blocks[head & m_blockMask];
    const std::uint32_t count = std::min(maxFrames, block.frames - m_headOffset);
    if (out != nullptr)
      copyOut(block.ringFrame + m_headOffset, out, count);
    const Read read{block.deviceFrame + m_headOffset, count};
    m_headOffset += count;
    m_readFrame.store(block.ringFrame + m_headOffset, std::memory_order_release);
    if (m_headOffset == block.frames) {
      m_headOffset = 0;
      m_blockHead.store(head + 1, std::memory_order_release);
    }
    return read;
  }

  // The consumer's side: skips everything pushed so far.
  void discard() noexcept {
    while (pop(nullptr, capacityFrames()).frames > 0) {
    }
  }

  // Frames dropped since the ring was made; any thread may ask.
  std::uint64_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
  struct Block {
    std::uint64_t deviceFrame = 0;
    std::uint64_t ringFrame = 0; // the producer's count of stored frames at its start
    std::uint32_t frames = 0;
  };

  static std::uint32_t checkedMask(std::uint32_t capacity) {
    if (capacity == 0 || (capacity & (capacity - 1)) != 0)
      throw std::invalid_argument("a sample ring's capacity must be a power of two");
    return capacity - 1;
  }

  // The one or two pieces of Count frames of the ring from its frame First
  // on, wrapping at its end: Piece(slot, offset among the Count, frames).
  template <class Copy> void wrapped(std::uint64_t first, std::uint32_t count, Copy&& piece) {
    const auto start = static_cast<std::uint32_t>(first & m_frameMask);
    const std::uint32_t toEnd = std::min(count, capacityFrames() - start);
    piece(start, 0u, toEnd);
    if (toEnd < count)
      piece(0u, toEnd, count - toEnd);
  }
  void copyIn(const std::int16_t* from, std::uint32_t count) noexcept {
    wrapped(m_writeFrame, count, [&](std::uint32_t at, std::uint32_t offset, std::uint32_t n) {
      std::memcpy(&m_frames[std::size_t{at} * Channels], from + std::size_t{offset} * Channels,
                  std::size_t{n} * Channels * sizeof(std::int16_t));
    });
  }
  void copyOut(std::uint64_t first, std::int16_t* to, std::uint32_t count) noexcept {
    wrapped(first, count, [&](std::uint32_t at, std::uint32_t offset, std::uint32_t n) {
      std::memcpy(to + std::size_t{offset} * Channels, &m_frames[std::size_t{at} * Channels],
                  std::size_t{n} * Channels * sizeof(std::int16_t));
    });
  }

  const std::uint32_t m_frameMask;
  const std::uint32_t m_blockMask;
  std::vector<std::int16_t> m_frames;
  std::vector<Block> m_blocks;

  // The producer's own: frames stored since the ring was made.
  std::uint64_t m_writeFrame = 0;
  // The consumer's own: frames of the head block already read.
  std::uint32_t m_headOffset = 0;

  // Counts that grow without bound; block b lives in m_blocks[b & m_blockMask].
  alignas(64) std::atomic<std::uint64_t> m_blockTail{0}; // stored by the producer
  alignas(64) std::atomic<std::uint64_t> m_blockHead{0}; // stored by the consumer
  std::atomic<std::uint64_t> m_readFrame{0};             // stored by the consumer
  alignas(64) std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace quellora
