// SPDX-License-Identifier: MIT
#pragma once
// What the runtime library's tests share: owners of the C handles, the
// command line's float render of a design, and an engine pulled in blocks.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quellora/quellora.h>

#include "cli/CliCommands.h"
#include "cli_run.h"
#include "doc/doc_test_support.h"

namespace quellora::runtimetest {

struct DocumentRelease {
  void operator()(qlr_document* d) const { qlr_document_release(d); }
};
struct EngineDestroy {
  void operator()(qlr_engine* e) const { qlr_engine_destroy(e); }
};
using DocumentHandle = std::unique_ptr<qlr_document, DocumentRelease>;
using EngineHandle = std::unique_ptr<qlr_engine, EngineDestroy>;

inline std::string exampleFile(const std::string& name) {
  return std::string(QUELLORA_SOURCE_DIR) + "/examples/" + name;
}

inline DocumentHandle loadFile(const std::string& path) {
  qlr_document* d = nullptr;
  char error[256] = "";
  const qlr_status status = qlr_document_load_file(path.c_str(), &d, error, sizeof error);
  EXPECT_EQ(status, QLR_OK) << error;
  return DocumentHandle(d);
}

inline qlr_engine_config configOf(double rate, std::uint32_t seed, std::uint32_t maxBlock = 4096) {
  qlr_engine_config c{};
  c.struct_size = sizeof c;
  c.sample_rate = rate;
  c.max_block_frames = maxBlock;
  c.seed = seed;
  return c;
}

inline EngineHandle makeEngine(const qlr_engine_config& config) {
  qlr_engine* e = nullptr;
  EXPECT_EQ(qlr_engine_create(&config, &e), QLR_OK);
  return EngineHandle(e);
}

// Interleaved stereo frames of `quellora-cli render DOC --bits 32f` with
// the seed (none: the default) and rate given, Duration seconds long.
inline std::vector<float> cliRender(const std::string& doc, std::uint32_t seed, int rate,
                                    double duration) {
  TempDir dir;
  const std::string out = dir.file("render.wav");
  CliArgs args = {doc,
                  "-o",
                  out,
                  "--bits",
                  "32f",
                  "--rate",
                  std::to_string(rate),
                  "--duration",
                  std::to_string(duration),
                  "-q"};
  if (seed != 0) {
    args.push_back("--seed");
    args.push_back(std::to_string(seed));
  }
  const CliRun run = runCli(runRender, args);
  EXPECT_EQ(run.status, 0) << run.err;
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr);
  if (file == nullptr)
    return {};
  EXPECT_EQ(info.channels, 2);
  std::vector<float> frames(2 * static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
  sf_close(file);
  return frames;
}

// The left channel of interleaved stereo frames.
inline std::vector<float> leftOf(const std::vector<float>& stereo) {
  std::vector<float> left(stereo.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i)
    left[i] = stereo[2 * i];
  return left;
}

enum class Layout { Planar, Interleaved };

// Frames frames of Engine in blocks of the sizes Block gives (called with
// the block's index), as interleaved frames of Channels channels.
inline std::vector<float> pull(qlr_engine* engine, std::size_t frames, std::uint32_t channels,
                               Layout layout, const std::function<std::uint32_t(int)>& block) {
  std::vector<float> out(frames * channels);
  std::vector<float> left, right;
  std::size_t done = 0;
  for (int k = 0; done < frames; ++k) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(block(k), frames - done));
    if (layout == Layout::Interleaved) {
      EXPECT_EQ(qlr_engine_process_interleaved(engine, out.data() + done * channels, channels, n),
                QLR_OK);
    } else {
      left.assign(n, -2.0f);
      right.assign(n, -2.0f);
      float* buffers[2] = {left.data(), right.data()};
      EXPECT_EQ(qlr_engine_process(engine, buffers, channels, n), QLR_OK);
      for (std::uint32_t i = 0; i < n; ++i) {
        out[(done + i) * channels] = left[i];
        if (channels == 2)
          out[(done + i) * channels + 1] = right[i];
      }
    }
    done += n;
  }
  return out;
}

} // namespace quellora::runtimetest
