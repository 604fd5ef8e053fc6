#pragma once
// Recordings the window's tests make for themselves: renders of documents
// through the export's renderer, and plain WAV files of given samples.

#include <QString>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

#include "doc/Document.h"
#include "doc/RenderFile.h"

namespace quellora {

// Seconds of Doc's render from time 0 as a 16-bit stereo WAV file.
inline void renderRecording(const Document& doc, const QString& path, double seconds) {
  std::unique_ptr<Document> copy = doc.clone();
  RenderSettings settings;
  settings.duration = seconds;
  ASSERT_TRUE(renderAudioFile(*copy, path.toStdString(), settings).has_value());
}

// The example's render, Seconds long.
inline void renderExample(const QString& name, const QString& path, double seconds) {
  Document doc;
  doc.open(std::string(QUELLORA_TEST_DATA) + "/../../examples/" + name.toStdString());
  renderRecording(doc, path, seconds);
}

// Mono float samples as a WAV file.
inline void writeWav(const QString& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.toStdString().c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

} // namespace quellora
