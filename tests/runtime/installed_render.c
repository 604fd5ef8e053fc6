/* SPDX-License-Identifier: MIT */
/* A program that knows libquellora only as installed: its header and its
 * pkg-config file. It plays Seconds of a design at a rate and seed into a
 * file of raw interleaved float frames, in blocks that change size.
 *   installed_render DESIGN SEED RATE FRAMES OUT.raw */
#include <stdio.h>
#include <stdlib.h>

#include <quellora/quellora.h>

int main(int argc, char** argv) {
  static float block[2 * 1024];
  static const unsigned sizes[] = {1024, 1, 333, 64, 1000};
  char error[256];
  qlr_document* design = NULL;
  qlr_engine* engine = NULL;
  qlr_engine_config config;
  unsigned long frames, done = 0;
  unsigned k = 0;
  FILE* out;

  if (argc != 6) {
    fprintf(stderr, "usage: installed_render DESIGN SEED RATE FRAMES OUT.raw\n");
    return 2;
  }
  if (qlr_abi_version() != QLR_ABI_VERSION) {
    fprintf(stderr, "installed_render: library interface %u, header %d\n",
            (unsigned)qlr_abi_version(), QLR_ABI_VERSION);
    return 1;
  }
  if (qlr_document_load_file(argv[1], &design, error, sizeof error) != QLR_OK) {
    fprintf(stderr, "installed_render: %s\n", error);
    return 1;
  }
  config.struct_size = sizeof config;
  config.seed = (uint32_t)strtoul(argv[2], NULL, 10);
  config.sample_rate = atof(argv[3]);
  config.max_block_frames = 1024;
  frames = strtoul(argv[4], NULL, 10);
  if (qlr_engine_create(&config, &engine) != QLR_OK ||
      qlr_engine_set_document(engine, design) != QLR_OK) {
    fprintf(stderr, "installed_render: the engine does not start\n");
    return 1;
  }
  qlr_document_release(design);
  out = fopen(argv[5], "wb");
  if (out == NULL)
    return 1;
  while (done < frames) {
    unsigned long n = sizes[k++ % 5];
    if (n > frames - done)
      n = frames - done;
    if (qlr_engine_process_interleaved(engine, block, 2, (uint32_t)n) != QLR_OK ||
        fwrite(block, sizeof(float), 2 * n, out) != 2 * n)
      return 1;
    done += n;
  }
  qlr_engine_destroy(engine);
  return fclose(out) == 0 ? 0 : 1;
}
