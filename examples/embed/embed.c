/* SPDX-License-Identifier: MIT */
/*
 * A game's wind, played by libquellora: loads a design, then runs a game
 * loop of 60 ticks a second in which the simulated wind speed sets the
 * design's rate and gain, and writes what the engine plays into a 32-bit
 * float WAV file (its header written here, no audio library needed).
 *
 *   embed DESIGN.crv OUT.wav SECONDS [STEADY_WIND]
 *
 * STEADY_WIND (metres per second) holds the wind instead of letting it gust;
 * at 10 m/s the design plays at its own rate and level, as rendered.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <quellora/quellora.h>

#define SAMPLE_RATE 48000
#define TICKS_PER_SECOND 60
#define BLOCK_FRAMES 256
#define PI 3.14159265358979323846

/* The wind of the game's weather: a slow swell with gusts on top. */
static double windSpeed(double seconds) {
  const double swell = 9.0 + 5.0 * sin(2.0 * PI * seconds / 7.0);
  const double gust = sin(2.0 * PI * seconds / 1.7);
  return swell + 4.0 * gust * gust;
}

/* Faster wind runs the design faster and louder: 10 m/s is the design as
 * made. */
static void applyWind(qlr_engine* engine, double speed) {
  double rate = speed / 10.0;
  double gain = speed > 0.0 ? 20.0 * log10(speed / 10.0) : -144.0;
  if (rate > 8.0)
    rate = 8.0;
  if (gain < -144.0)
    gain = -144.0;
  if (gain > 12.0)
    gain = 12.0;
  qlr_engine_set_param(engine, QLR_PARAM_RATE, rate);
  qlr_engine_set_param(engine, QLR_PARAM_GAIN_DB, gain);
}

static void put16(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

/* The header of IEEE float stereo data of Frames frames: the format, the
 * frame count a non-PCM file carries in its fact chunk, the data's size. */
static int writeWavHeader(FILE* file, uint32_t frames) {
  unsigned char h[56];
  const uint32_t dataBytes = frames * 2 * 4;
  h[0] = 'R', h[1] = 'I', h[2] = 'F', h[3] = 'F';
  put32(h + 4, sizeof h - 8 + dataBytes);
  h[8] = 'W', h[9] = 'A', h[10] = 'V', h[11] = 'E';
  h[12] = 'f', h[13] = 'm', h[14] = 't', h[15] = ' ';
  put32(h + 16, 16);
  put16(h + 20, 3); /* IEEE float */
  put16(h + 22, 2);
  put32(h + 24, SAMPLE_RATE);
  put32(h + 28, SAMPLE_RATE * 2 * 4);
  put16(h + 32, 2 * 4);
  put16(h + 34, 32);
  h[36] = 'f', h[37] = 'a', h[38] = 'c', h[39] = 't';
  put32(h + 40, 4);
  put32(h + 44, frames);
  h[48] = 'd', h[49] = 'a', h[50] = 't', h[51] = 'a';
  put32(h + 52, dataBytes);
  return fseek(file, 0, SEEK_SET) == 0 && fwrite(h, sizeof h, 1, file) == 1;
}

/* Frames interleaved stereo frames, little-endian as WAV stores them. */
static int writeFrames(FILE* file, const float* frames, uint32_t count) {
  unsigned char bytes[BLOCK_FRAMES * 2 * 4];
  uint32_t i;
  for (i = 0; i < 2 * count; ++i) {
    union {
      float f;
      uint32_t u;
    } sample;
    sample.f = frames[i];
    put32(bytes + 4 * i, sample.u);
  }
  return fwrite(bytes, 4, 2 * count, file) == 2 * count;
}

int main(int argc, char** argv) {
  char error[256];
  qlr_document* design = NULL;
  qlr_engine* engine = NULL;
  qlr_engine_config config;
  FILE* out;
  float block[BLOCK_FRAMES * 2];
  uint32_t total, done = 0, tick = 0;
  double steady = -1.0;
  int ok;

  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: embed DESIGN.crv OUT.wav SECONDS [STEADY_WIND]\n");
    return 2;
  }
  total = (uint32_t)(atof(argv[3]) * SAMPLE_RATE + 0.5);
  if (argc == 5)
    steady = atof(argv[4]);

  if (qlr_document_load_file(argv[1], &design, error, sizeof error) != QLR_OK) {
    fprintf(stderr, "embed: %s\n", error);
    return 1;
  }
  config.struct_size = sizeof config;
  config.sample_rate = SAMPLE_RATE;
  config.max_block_frames = BLOCK_FRAMES;
  config.seed = 0;
  if (qlr_engine_create(&config, &engine) != QLR_OK ||
      qlr_engine_set_document(engine, design) != QLR_OK) {
    fprintf(stderr, "embed: the engine cannot start\n");
    return 1;
  }
  /* The engine keeps the design as long as it plays it. */
  qlr_document_release(design);

  out = fopen(argv[2], "wb");
  if (out == NULL) {
    perror(argv[2]);
    return 1;
  }
  ok = writeWavHeader(out, total);
  while (ok && done < total) {
    /* One game tick: the weather moves, the sound follows, and the audio
     * device pulls the frames up to the next tick in blocks of its own. */
    const uint32_t tickEnd = (uint32_t)((uint64_t)(tick + 1) * SAMPLE_RATE / TICKS_PER_SECOND);
    applyWind(engine, steady >= 0.0 ? steady : windSpeed((double)tick / TICKS_PER_SECOND));
    while (ok && done < tickEnd && done < total) {
      uint32_t n = tickEnd - done;
      if (n > total - done)
        n = total - done;
      if (n > BLOCK_FRAMES)
        n = BLOCK_FRAMES;
      ok = qlr_engine_process_interleaved(engine, block, 2, n) == QLR_OK &&
           writeFrames(out, block, n);
      done += n;
    }
    ++tick;
    qlr_engine_collect(engine);
  }
  ok = ok && writeWavHeader(out, total);
  if (fclose(out) != 0)
    ok = 0;
  qlr_engine_destroy(engine);
  if (!ok) {
    fprintf(stderr, "embed: %s cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
