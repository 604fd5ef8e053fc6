#include "doc/dpLoopTags.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace quellora {

namespace {

// Room for the vendor text and both tags with frame counts of any size.
constexpr std::size_t PlaceholderLength = 96;
constexpr std::size_t OggReadLimit = 1 << 16;
constexpr int FlacCommentBlock = 4;

[[noreturn]] void Fail() {
  throw std::runtime_error("cannot write the loop points into the audio file");
}

std::vector<unsigned char> ReadAt(int Fd, std::int64_t Offset, std::size_t Size) {
  std::vector<unsigned char> Bytes(Size);
  const ssize_t Got = pread(Fd, Bytes.data(), Size, static_cast<off_t>(Offset));
  if (Got < 0)
    Fail();
  Bytes.resize(static_cast<std::size_t>(Got));
  return Bytes;
}

void WriteAt(int Fd, std::int64_t Offset, const unsigned char* Data, std::size_t Size) {
  if (pwrite(Fd, Data, Size, static_cast<off_t>(Offset)) != static_cast<ssize_t>(Size))
    Fail();
}

std::uint32_t Little32(const unsigned char* P) {
  return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

void PutLittle32(unsigned char* P, std::uint32_t V) {
  for (int I = 0; I < 4; ++I)
    P[I] = static_cast<unsigned char>(V >> (8 * I));
}

// The length of the comment list that starts at Bytes[0] (vendor text,
// count, comments), or 0 when it does not fit in Size bytes.
std::size_t CommentListLength(const unsigned char* Bytes, std::size_t Size) {
  std::size_t At = 0;
  const auto Field = [&](std::uint32_t& V) {
    if (At + 4 > Size)
      return false;
    V = Little32(Bytes + At);
    At += 4;
    return true;
  };
  std::uint32_t Length = 0, Count = 0;
  if (!Field(Length) || Length > Size - At)
    return 0;
  At += Length;
  if (!Field(Count))
    return 0;
  for (std::uint32_t I = 0; I < Count; ++I) {
    if (!Field(Length) || Length > Size - At)
      return 0;
    At += Length;
  }
  return At;
}

// Rewrites the comment list of Size bytes at Bytes to hold the two tags,
// filling the space left with the vendor text.
void FillCommentList(unsigned char* Bytes, std::size_t Size, std::int64_t Start,
                     std::int64_t Length) {
  const std::string Tags[] = {"LOOPSTART=" + std::to_string(Start),
                              "LOOPLENGTH=" + std::to_string(Length)};
  const std::string Vendor = "Quellora";
  std::size_t Needed = 4 + Vendor.size() + 4;
  for (const std::string& Tag : Tags)
    Needed += 4 + Tag.size();
  if (Needed > Size)
    Fail();
  std::string Padded = Vendor;
  Padded.resize(Vendor.size() + (Size - Needed), ' ');
  unsigned char* P = Bytes;
  PutLittle32(P, static_cast<std::uint32_t>(Padded.size()));
  std::memcpy(P + 4, Padded.data(), Padded.size());
  P += 4 + Padded.size();
  PutLittle32(P, 2);
  P += 4;
  for (const std::string& Tag : Tags) {
    PutLittle32(P, static_cast<std::uint32_t>(Tag.size()));
    std::memcpy(P + 4, Tag.data(), Tag.size());
    P += 4 + Tag.size();
  }
}

void WriteFlacTags(int Fd, std::int64_t Start, std::int64_t Length) {
  std::int64_t At = 4; // "fLaC"
  for (;;) {
    const std::vector<unsigned char> Header = ReadAt(Fd, At, 4);
    if (Header.size() < 4)
      Fail();
    const int Type = Header[0] & 0x7F;
    const std::size_t Size =
        (static_cast<std::size_t>(Header[1]) << 16) | (Header[2] << 8) | Header[3];
    if (Type == FlacCommentBlock) {
      std::vector<unsigned char> block = ReadAt(Fd, At + 4, Size);
      if (block.size() != Size || CommentListLength(block.data(), Size) != Size)
        Fail();
      FillCommentList(block.data(), Size, Start, Length);
      WriteAt(Fd, At + 4, block.data(), Size);
      return;
    }
    if (Header[0] & 0x80) // the last metadata block
      Fail();
    At += 4 + static_cast<std::int64_t>(Size);
  }
}

std::uint32_t OggCrc(const unsigned char* Data, std::size_t Size) {
  std::uint32_t Crc = 0;
  for (std::size_t I = 0; I < Size; ++I) {
    Crc ^= static_cast<std::uint32_t>(Data[I]) << 24;
    for (int B = 0; B < 8; ++B)
      Crc = (Crc & 0x80000000u) ? (Crc << 1) ^ 0x04C11DB7u : Crc << 1;
  }
  return Crc;
}

// The comment packet begins the second page of the stream (Vorbis:
// "\3vorbis", Opus: "OpusTags"); its list is rewritten in place and the
// page's checksum renewed.
void WriteOggTags(int Fd, std::int64_t Start, std::int64_t Length) {
  std::vector<unsigned char> Bytes = ReadAt(Fd, 0, OggReadLimit);
  std::size_t Page = 0;
  for (int Index = 0; Index < 2; ++Index) {
    if (Page + 27 > Bytes.size() || std::memcmp(Bytes.data() + Page, "OggS", 4) != 0)
      Fail();
    const std::size_t Segments = Bytes[Page + 26];
    if (Page + 27 + Segments > Bytes.size())
      Fail();
    std::size_t Body = 0;
    for (std::size_t S = 0; S < Segments; ++S)
      Body += Bytes[Page + 27 + S];
    const std::size_t BodyStart = Page + 27 + Segments;
    if (BodyStart + Body > Bytes.size())
      Fail();
    if (Index == 1) {
      unsigned char* Packet = Bytes.data() + BodyStart;
      std::size_t Prefix = 0;
      if (Body >= 7 && std::memcmp(Packet, "\3vorbis", 7) == 0)
        Prefix = 7;
      else if (Body >= 8 && std::memcmp(Packet, "OpusTags", 8) == 0)
        Prefix = 8;
      else
        Fail();
      const std::size_t List = CommentListLength(Packet + Prefix, Body - Prefix);
      if (List == 0)
        Fail();
      FillCommentList(Packet + Prefix, List, Start, Length);
      unsigned char* Crc = Bytes.data() + Page + 22;
      std::memset(Crc, 0, 4);
      PutLittle32(Crc, OggCrc(Bytes.data() + Page, 27 + Segments + Body));
      WriteAt(Fd, static_cast<std::int64_t>(Page), Bytes.data() + Page, 27 + Segments + Body);
      return;
    }
    Page = BodyStart + Body;
  }
}

} // namespace

std::string LoopTagPlaceholder() {
  return std::string(PlaceholderLength, ' ');
}

void WriteLoopTags(int Fd, bool Flac, std::int64_t Start, std::int64_t Length) {
  // The descriptor may be open for writing only; the file is opened anew
  // for reading and writing through the process's descriptor table.
  const int Own = open(("/proc/self/fd/" + std::to_string(Fd)).c_str(), O_RDWR | O_CLOEXEC);
  if (Own < 0)
    Fail();
  try {
    if (Flac)
      WriteFlacTags(Own, Start, Length);
    else
      WriteOggTags(Own, Start, Length);
  } catch (...) {
    close(Own);
    throw;
  }
  if (close(Own) != 0)
    Fail();
}

} // namespace quellora
