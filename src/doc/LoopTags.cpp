// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/LoopTags.h"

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

[[noreturn]] void fail() {
  throw std::runtime_error("cannot write the loop points into the audio file");
}

std::vector<unsigned char> readAt(int fd, std::int64_t offset, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  const ssize_t got = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  if (got < 0)
    fail();
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

void writeAt(int fd, std::int64_t offset, const unsigned char* data, std::size_t size) {
  if (pwrite(fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
    fail();
}

std::uint32_t little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLittle32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The length of the comment list that starts at Bytes[0] (vendor text,
// count, comments), or 0 when it does not fit in Size bytes.
std::size_t commentListLength(const unsigned char* bytes, std::size_t size) {
  std::size_t at = 0;
  const auto field = [&](std::uint32_t& v) {
    if (at + 4 > size)
      return false;
    v = little32(bytes + at);
    at += 4;
    return true;
  };
  std::uint32_t length = 0, count = 0;
  if (!field(length) || length > size - at)
    return 0;
  at += length;
  if (!field(count))
    return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!field(length) || length > size - at)
      return 0;
    at += length;
  }
  return at;
}

// Rewrites the comment list of Size bytes at Bytes to hold the two tags,
// filling the space left with the vendor text.
void fillCommentList(unsigned char* bytes, std::size_t size, std::int64_t start,
                     std::int64_t length) {
  const std::string tags[] = {"LOOPSTART=" + std::to_string(start),
                              "LOOPLENGTH=" + std::to_string(length)};
  const std::string vendor = "Quellora";
  std::size_t needed = 4 + vendor.size() + 4;
  for (const std::string& tag : tags)
    needed += 4 + tag.size();
  if (needed > size)
    fail();
  std::string padded = vendor;
  padded.resize(vendor.size() + (size - needed), ' ');
  unsigned char* p = bytes;
  putLittle32(p, static_cast<std::uint32_t>(padded.size()));
  std::memcpy(p + 4, padded.data(), padded.size());
  p += 4 + padded.size();
  putLittle32(p, 2);
  p += 4;
  for (const std::string& tag : tags) {
    putLittle32(p, static_cast<std::uint32_t>(tag.size()));
    std::memcpy(p + 4, tag.data(), tag.size());
    p += 4 + tag.size();
  }
}

void writeFlacTags(int fd, std::int64_t start, std::int64_t length) {
  std::int64_t at = 4; // "fLaC"
  for (;;) {
    const std::vector<unsigned char> header = readAt(fd, at, 4);
    if (header.size() < 4)
      fail();
    const int type = header[0] & 0x7F;
    const std::size_t size =
        (static_cast<std::size_t>(header[1]) << 16) | (header[2] << 8) | header[3];
    if (type == FlacCommentBlock) {
      std::vector<unsigned char> block = readAt(fd, at + 4, size);
      if (block.size() != size || commentListLength(block.data(), size) != size)
        fail();
      fillCommentList(block.data(), size, start, length);
      writeAt(fd, at + 4, block.data(), size);
      return;
    }
    if (header[0] & 0x80) // the last metadata block
      fail();
    at += 4 + static_cast<std::int64_t>(size);
  }
}

std::uint32_t oggCrc(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint32_t>(data[i]) << 24;
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The comment packet begins the second page of the stream (Vorbis:
// "\3vorbis", Opus: "OpusTags"); its list is rewritten in place and the
// page's checksum renewed.
void writeOggTags(int fd, std::int64_t start, std::int64_t length) {
  std::vector<unsigned char> bytes = readAt(fd, 0, OggReadLimit);
  std::size_t page = 0;
  for (int index = 0; index < 2; ++index) {
    if (page + 27 > bytes.size() || std::memcmp(bytes.data() + page, "OggS", 4) != 0)
      fail();
    const std::size_t segments = bytes[page + 26];
    if (page + 27 + segments > bytes.size())
      fail();
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s)
      body += bytes[page + 27 + s];
    const std::size_t bodyStart = page + 27 + segments;
    if (bodyStart + body > bytes.size())
      fail();
    if (index == 1) {
      unsigned char* packet = bytes.data() + bodyStart;
      std::size_t prefix = 0;
      if (body >= 7 && std::memcmp(packet, "\3vorbis", 7) == 0)
        prefix = 7;
      else if (body >= 8 && std::memcmp(packet, "OpusTags", 8) == 0)
        prefix = 8;
      else
        fail();
      const std::size_t list = commentListLength(packet + prefix, body - prefix);
      if (list == 0)
        fail();
      fillCommentList(packet + prefix, list, start, length);
      unsigned char* crc = bytes.data() + page + 22;
      std::memset(crc, 0, 4);
      putLittle32(crc, oggCrc(bytes.data() + page, 27 + segments + body));
      writeAt(fd, static_cast<std::int64_t>(page), bytes.data() + page, 27 + segments + body);
      return;
    }
    page = bodyStart + body;
  }
}

} // namespace

std::string loopTagPlaceholder() {
  return std::string(PlaceholderLength, ' ');
}

void writeLoopTags(int fd, bool flac, std::int64_t start, std::int64_t length) {
  // The descriptor may be open for writing only; the file is opened anew
  // for reading and writing through the process's descriptor table.
  const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  if (own < 0)
    fail();
  try {
    if (flac)
      writeFlacTags(own, start, length);
    else
      writeOggTags(own, start, length);
  } catch (...) {
    close(own);
    throw;
  }
  if (close(own) != 0)
    fail();
}

} // namespace quellora
