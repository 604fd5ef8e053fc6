// SPDX-License-Identifier: MIT
#pragma once
// The plug-in's parameters, one table: what the host lists, how a value
// reads as text and back, and which engine parameter it drives.

#include <clap/id.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quellora {

enum class ParamKind {
  Decibels, // "-6.00 dB"
  Number,   // "1.000"
  Switch    // "On" / "Off"
};

struct ParamSpec {
  clap_id id;
  const char* name;
  double minValue;
  double maxValue;
  double defaultValue;
  ParamKind kind;
  // The qlr_param it sets, or -1 for one the plug-in itself reads.
  int engineParam;
};

// Ids stay as they are: hosts store automation by id.
enum class ParamId : clap_id { GainDb = 0, Rate = 1, Width = 2, FollowTransport = 3 };

std::span<const ParamSpec> paramSpecs();
// The table's index of Id, or nothing for an id the plug-in does not have.
std::optional<std::size_t> paramIndex(clap_id id);

// Value clamped to Spec's range (a switch rounded to 0 or 1); nothing for
// a value that is not a number.
std::optional<double> clampParam(const ParamSpec& spec, double value);
// Value as the host shows it, into Text of Size bytes (terminated, cut to
// fit); false when Size is 0.
bool formatParam(const ParamSpec& spec, double value, char* text, std::uint32_t size);
// The value Text shows (what formatParam writes, with or without the unit,
// or a bare number), clamped to the range; nothing for text that is not one.
std::optional<double> parseParam(const ParamSpec& spec, const char* text);

} // namespace quellora
