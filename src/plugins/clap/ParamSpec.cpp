// SPDX-License-Identifier: MIT
#include "ParamSpec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quellora/quellora.h"

namespace quellora {

namespace {

// Holds the plug-in's parameters in one constant table and converts their values for the host. The
// other functions take a row of it, or find one by id, and read range, kind and engine parameter
// from there. Text coming in is tried as a switch word or a number and then goes through
// clampParam, the same path a set value takes, so both end up in the same range.
constexpr std::array<ParamSpec, 4> Specs{{
    {static_cast<clap_id>(ParamId::GainDb), "Gain", -60.0, 12.0, 0.0, ParamKind::Decibels,
     QLR_PARAM_GAIN_DB},
    {static_cast<clap_id>(ParamId::Rate), "Rate", 0.0, 8.0, 1.0, ParamKind::Number, QLR_PARAM_RATE},
    {static_cast<clap_id>(ParamId::Width), "Width", 0.0, 1.0, 0.0, ParamKind::Number,
     QLR_PARAM_WIDTH},
    {static_cast<clap_id>(ParamId::FollowTransport), "Follow transport", 0.0, 1.0, 1.0,
     ParamKind::Switch, -1},
}};

// The cast matters: isspace is undefined for a negative char.
const char* skipSpace(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s)))
    ++s;
  return s;
}

std::optional<double> parseSwitch(const char* text) {
  const char* s = skipSpace(text);
  std::size_t n = std::strlen(s);
  while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
    --n;
  // The exact length keeps longer words that begin with "on" from matching.
  if (n == 2 && strncasecmp(s, "on", 2) == 0)
    return 1.0;
  if (n == 3 && strncasecmp(s, "off", 3) == 0)
    return 0.0;
  return std::nullopt;
}

} // namespace

std::span<const ParamSpec> paramSpecs() {
  return Specs;
}

std::optional<std::size_t> paramIndex(clap_id id) {
  for (std::size_t i = 0; i < Specs.size(); ++i)
    if (Specs[i].id == id)
      return i;
  return std::nullopt;
}

std::optional<double> clampParam(const ParamSpec& spec, double value) {
  // std::clamp would hand a NaN straight through.
  if (std::isnan(value))
    return std::nullopt;
  const double v = std::clamp(value, spec.minValue, spec.maxValue);
  return spec.kind == ParamKind::Switch ? (v >= 0.5 ? 1.0 : 0.0) : v;
}

bool formatParam(const ParamSpec& spec, double value, char* text, std::uint32_t size) {
  if (!text || size == 0)
    return false;
  switch (spec.kind) {
  case ParamKind::Decibels:
    std::snprintf(text, size, "%.2f dB", value);
    break;
  case ParamKind::Number:
    std::snprintf(text, size, "%.3f", value);
    break;
  case ParamKind::Switch:
    std::snprintf(text, size, "%s", value >= 0.5 ? "On" : "Off");
    break;
  }
  return true;
}

std::optional<double> parseParam(const ParamSpec& spec, const char* text) {
  if (!text)
    return std::nullopt;
  if (spec.kind == ParamKind::Switch) {
    // Text that is neither word goes on as a number, so "1" also turns a switch on.
    if (auto word = parseSwitch(text))
      return word;
  }
  const char* start = skipSpace(text);
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start)
    return std::nullopt;
  const char* rest = skipSpace(end);
  // "-6.00 dB" leaves "dB" after the number; once that is skipped, nothing may remain.
  if (spec.kind == ParamKind::Decibels && strncasecmp(rest, "db", 2) == 0)
    rest = skipSpace(rest + 2);
  if (*rest != '\0' || !std::isfinite(value))
    return std::nullopt;
  // A number out of range is not refused: "20 dB" gives a gain of 12.
  return clampParam(spec, value);
}

} // namespace quellora
