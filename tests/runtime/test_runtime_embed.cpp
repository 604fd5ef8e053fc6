// SPDX-License-Identifier: MIT
// The embedding example (examples/embed): its hand-written WAV file holds
// the engine's frames, a steady wind of 10 m/s is the design as rendered,
// and the gusting wind moves the level.

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>

#include "doc/DocumentFile.h"
#include "runtime_support.h"

namespace quellora::runtimetest {
namespace {

struct EmbedRun {
  int status = -1;
  std::string err;
};

EmbedRun runEmbed(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = std::string(QUELLORA_BIN_DIR) + "/embed";
  for (const std::string& a : args)
    command += " '" + a + "'";
  const std::string errFile = dir.file("stderr.txt");
  const int raw = std::system((command + " 2>'" + errFile + "'").c_str());
  EmbedRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = readWholeFile(errFile);
  return r;
}

std::vector<float> readWav(const std::string& path, SF_INFO& info) {
  info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr)
    return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
  sf_close(file);
  return frames;
}

double rmsDb(const std::vector<float>& frames, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 2 * from; i < 2 * (from + count); ++i)
    sum += double(frames[i]) * frames[i];
  return 10.0 * std::log10(sum / double(2 * count));
}

TEST(RuntimeEmbed, SteadyWindPlaysTheDesignAsRendered) {
  TempDir dir;
  const std::string wind = exampleFile("wind.crv"), out = dir.file("steady.wav");
  const EmbedRun run = runEmbed(dir, {wind, out, "2", "10"});
  ASSERT_EQ(run.status, 0) << run.err;
  SF_INFO info;
  const std::vector<float> got = readWav(out, info);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(got, cliRender(wind, 0, 48000, 2.0));
}

// A design that stands still: the gusting wind's file is the steady one's
// times the gain the wind speed gives (the example's rule, in its README),
// 20 log10(speed / 10) dB.
TEST(RuntimeEmbed, GustsSetTheGain) {
  TempDir dir;
  const std::string design = testData("runtime/steady.crv");
  const std::string gusty = dir.file("gusty.wav"), steady = dir.file("steady.wav");
  ASSERT_EQ(runEmbed(dir, {design, gusty, "6"}).status, 0);
  ASSERT_EQ(runEmbed(dir, {design, steady, "6", "10"}).status, 0);
  SF_INFO info;
  const std::vector<float> a = readWav(gusty, info);
  ASSERT_EQ(info.frames, 6 * 48000);
  const std::vector<float> b = readWav(steady, info);
  ASSERT_EQ(a.size(), b.size());
  const auto windSpeed = [](double t) {
    const double gust = std::sin(2.0 * M_PI * t / 1.7);
    return 9.0 + 5.0 * std::sin(2.0 * M_PI * t / 7.0) + 4.0 * gust * gust;
  };
  // Game ticks of 800 frames; the gain set at a tick reaches the sound at
  // the next block boundary, over a block's ramp, and the next ticks move
  // it on by a few tenths of a decibel.
  for (const double t : {0.5, 1.75, 3.0, 4.4, 5.25}) {
    SCOPED_TRACE(testing::Message() << "at " << t << " s");
    const auto from = static_cast<std::size_t>(std::round(t * 60.0)) * 800 + 800;
    const double want = 20.0 * std::log10(windSpeed(t) / 10.0);
    EXPECT_NEAR(rmsDb(a, from, 800) - rmsDb(b, from, 800), want, 0.4);
  }
}

TEST(RuntimeEmbed, AMissingDesignIsSaid) {
  TempDir dir;
  const EmbedRun run = runEmbed(dir, {dir.file("none.crv"), dir.file("out.wav"), "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "embed: " + dir.file("none.crv") + ": No such file or directory\n");
  EXPECT_EQ(runEmbed(dir, {"only-one"}).status, 2);
}

} // namespace
} // namespace quellora::runtimetest
