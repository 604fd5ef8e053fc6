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

class TdSampleRing {
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                "the device's reader may not wait on a lock");

public:
  static constexpr int Channels = 2;
  // About 1.5 s at 44100 Hz, and far more blocks than pushes of a few
  // hundred frames can fill it with.
  static constexpr std::uint32_t DefaultFrames = 65536;
  static constexpr std::uint32_t DefaultBlocks = 1024;

  // What one Pop read: Frames frames (0: the ring was empty) whose first is
  // frame DeviceFrame of the producer's count.
  struct TRead {
    std::uint64_t DeviceFrame = 0;
    std::uint32_t Frames = 0;
  };

  // Both capacities are powers of two; throws std::invalid_argument
  // otherwise.
  explicit TdSampleRing(std::uint32_t CapacityFrames = DefaultFrames,
                        std::uint32_t CapacityBlocks = DefaultBlocks)
      : FFrameMask(CheckedMask(CapacityFrames)), FBlockMask(CheckedMask(CapacityBlocks)),
        FFrames(std::size_t{CapacityFrames} * Channels), FBlocks(CapacityBlocks) {}

  std::uint32_t CapacityFrames() const noexcept { return FFrameMask + 1; }

  // The producer's side. Stores as many of the Count frames (left sample
  // first) as fit, from the first on, as one block starting at DeviceFrame;
  // the rest are dropped and counted. Returns the frames stored.
  std::uint32_t Push(const std::int16_t* Frames, std::uint32_t Count,
                     std::uint64_t DeviceFrame) noexcept {
    if (Count == 0)
      return 0;
    const std::uint64_t Tail = FBlockTail.load(std::memory_order_relaxed);
    const bool BlockFree = Tail - FBlockHead.load(std::memory_order_acquire) <= FBlockMask;
    const std::uint64_t Used = FWriteFrame - FReadFrame.load(std::memory_order_acquire);
    const std::uint32_t Stored =
        BlockFree
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, CapacityFrames() - Used))
            : 0;
    if (Stored < Count)
      FDropped.fetch_add(Count - Stored, std::memory_order_relaxed);
    if (Stored == 0)
      return 0;
    CopyIn(Frames, Stored);
    FBlocks[Tail & FBlockMask] = {DeviceFrame, FWriteFrame, Stored};
    FWriteFrame += Stored;
    FBlockTail.store(Tail + 1, std::memory_order_release);
    return Stored;
  }

  // The consumer's side. Copies up to MaxFrames frames of the oldest block
  // not yet read into Out (null: skips them); a block is read in order and
  // may take several calls.
  TRead Pop(std::int16_t* Out, std::uint32_t MaxFrames) noexcept {
    const std::uint64_t Head = FBlockHead.load(std::memory_order_relaxed);
    if (MaxFrames == 0 || Head == FBlockTail.load(std::memory_order_acquire))
      return {};
    const TBlock Block = FBlocks[Head & FBlockMask];
    const std::uint32_t Count = std::min(MaxFrames, Block.Frames - FHeadOffset);
    if (Out != nullptr)
      CopyOut(Block.RingFrame + FHeadOffset, Out, Count);
    const TRead Read{Block.DeviceFrame + FHeadOffset, Count};
    FHeadOffset += Count;
    FReadFrame.store(Block.RingFrame + FHeadOffset, std::memory_order_release);
    if (FHeadOffset == Block.Frames) {
      FHeadOffset = 0;
      FBlockHead.store(Head + 1, std::memory_order_release);
    }
    return Read;
  }

  // The consumer's side: skips everything pushed so far.
  void Discard() noexcept {
    while (Pop(nullptr, CapacityFrames()).Frames > 0) {
    }
  }

  // Frames dropped since the ring was made; any thread may ask.
  std::uint64_t Dropped() const noexcept { return FDropped.load(std::memory_order_relaxed); }

private:
  struct TBlock {
    std::uint64_t DeviceFrame = 0;
    std::uint64_t RingFrame = 0; // the producer's count of stored frames at its start
    std::uint32_t Frames = 0;
  };

  static std::uint32_t CheckedMask(std::uint32_t Capacity) {
    if (Capacity == 0 || (Capacity & (Capacity - 1)) != 0)
      throw std::invalid_argument("a sample ring's capacity must be a power of two");
    return Capacity - 1;
  }

  // The one or two pieces of Count frames of the ring from its frame First
  // on, wrapping at its end: Piece(slot, offset among the Count, frames).
  template <class Copy> void Wrapped(std::uint64_t First, std::uint32_t Count, Copy&& Piece) {
    const auto Start = static_cast<std::uint32_t>(First & FFrameMask);
    const std::uint32_t ToEnd = std::min(Count, CapacityFrames() - Start);
    Piece(Start, 0u, ToEnd);
    if (ToEnd < Count)
      Piece(0u, ToEnd, Count - ToEnd);
  }
  void CopyIn(const std::int16_t* From, std::uint32_t Count) noexcept {
    Wrapped(FWriteFrame, Count, [&](std::uint32_t At, std::uint32_t Offset, std::uint32_t N) {
      std::memcpy(&FFrames[std::size_t{At} * Channels], From + std::size_t{Offset} * Channels,
                  std::size_t{N} * Channels * sizeof(std::int16_t));
    });
  }
  void CopyOut(std::uint64_t First, std::int16_t* To, std::uint32_t Count) noexcept {
    Wrapped(First, Count, [&](std::uint32_t At, std::uint32_t Offset, std::uint32_t N) {
      std::memcpy(To + std::size_t{Offset} * Channels, &FFrames[std::size_t{At} * Channels],
                  std::size_t{N} * Channels * sizeof(std::int16_t));
    });
  }

  const std::uint32_t FFrameMask;
  const std::uint32_t FBlockMask;
  std::vector<std::int16_t> FFrames;
  std::vector<TBlock> FBlocks;

  // The producer's own: frames stored since the ring was made.
  std::uint64_t FWriteFrame = 0;
  // The consumer's own: frames of the head block already read.
  std::uint32_t FHeadOffset = 0;

  // Counts that grow without bound; block b lives in FBlocks[b & FBlockMask].
  alignas(64) std::atomic<std::uint64_t> FBlockTail{0}; // stored by the producer
  alignas(64) std::atomic<std::uint64_t> FBlockHead{0}; // stored by the consumer
  std::atomic<std::uint64_t> FReadFrame{0};             // stored by the consumer
  alignas(64) std::atomic<std::uint64_t> FDropped{0};
};

} // namespace quellora
