/*
 * Encodes one picture losslessly.
 *
 *   encode [input.ppm output.j2k]
 *
 * The input is a binary PGM or PPM of up to 16 bits. Without arguments it encodes a picture of its
 * own and writes no file.
 */
#define _POSIX_C_SOURCE 200809L

#include <ctype.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <velzo_j2k_enc.h>

/* Interleaved samples, as in the file: one byte each up to 8 bits, else two, big-endian. */
typedef struct {
  int width, height, components, bit_depth;
  unsigned char* samples;
  size_t size;
} picture;

static void die(const char* subject, const char* reason) {
  fprintf(stderr, "encode: %s: %s\n", subject, reason);
  exit(EXIT_FAILURE);
}

static void check(int result) {
  if (result != VELZO_J2K_ENC_SUCCESS) die("cannot encode", velzo_j2k_enc_get_last_error());
}

static picture allocate_picture(int width, int height, int components, int bit_depth) {
  picture p = {width, height, components, bit_depth, NULL, 0};
  const size_t row_size = (size_t)width * components * (bit_depth > 8 ? 2 : 1);
  p.samples = calloc(height, row_size);
  if (!p.samples) die("cannot hold the picture", "out of memory");
  p.size = height * row_size;
  return p;
}

static picture draw_picture(void) {
  picture p = allocate_picture(1920, 1080, 3, 8);
  unsigned char* sample = p.samples;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      *sample++ = (unsigned char)(x * 255 / p.width);
      *sample++ = (unsigned char)(y * 255 / p.height);
      *sample++ = (unsigned char)((x * x + y * y) >> 11);
    }
  }
  return p;
}

/* The next character of the header. A comment reads as the line end that closes it. */
static int read_character(FILE* file) {
  int c = fgetc(file);
  if (c == '#') {
    while (c != '\n' && c != '\r' && c != EOF) c = fgetc(file);
  }
  return c;
}

/* A header number from 1 to `most` and the one white space after it, or 0 if there is none. */
static int read_number(FILE* file, int most) {
  int c = read_character(file);
  while (isspace(c)) c = read_character(file);
  int64_t number = 0;
  for (; isdigit(c) && number <= most; c = read_character(file)) number = 10 * number + (c - '0');
  return isspace(c) && number <= most ? (int)number : 0;
}

static picture read_picture(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) die(path, "cannot be opened");
  const int kind = fgetc(file) == 'P' ? fgetc(file) : EOF;
  if (kind != '5' && kind != '6') die(path, "not a binary PGM or PPM file");
  const int width = read_number(file, INT_MAX);
  const int height = read_number(file, INT_MAX);
  const int largest = read_number(file, 65535);
  if (!width || !height || !largest) die(path, "bad width, height or maximum value");

  int bit_depth = 1;
  while (largest >> bit_depth) ++bit_depth;
  picture p = allocate_picture(width, height, kind == '5' ? 1 : 3, bit_depth);
  if (fread(p.samples, 1, p.size, file) != p.size) die(path, "ends before its last sample");
  fclose(file);

  /* The encoder would drop the bits above the depth, and the result would not be lossless. */
  for (size_t i = 0; i < p.size; ++i) {
    int sample = p.samples[i];
    if (bit_depth > 8) sample = sample << 8 | p.samples[++i];
    if (sample > largest) die(path, "a sample exceeds the maximum value");
  }
  return p;
}

static void write_file(const char* path, const void* data, size_t size) {
  signal(SIGXFSZ, SIG_IGN); /* A limit on file sizes is to fail the write, not end the program. */
  FILE* file = fopen(path, "wb");
  if (!file) die(path, "cannot be created");
  const size_t written = fwrite(data, 1, size, file);
  if (fclose(file) == 0 && written == size) return;

  /* Leave no half of a codestream behind, but do not remove a device or a link either. */
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISREG(info.st_mode)) remove(path);
  die(path, "cannot be written");
}

static void configure(velzo_j2k_enc_cfg* cfg, const picture* p) {
  velzo_j2k_enc_comp_format formats[3];
  for (int c = 0; c < p->components; ++c) {
    formats[c] =
        (velzo_j2k_enc_comp_format){.data_type = p->bit_depth > 8 ? VELZO_J2K_ENC_DATA_TYPE_16BIT_BE
                                                                  : VELZO_J2K_ENC_DATA_TYPE_8BIT,
                                    .offset = c,
                                    .stride_x = p->components,
                                    .stride_y = (int64_t)p->components * p->width,
                                    .bit_depth = p->bit_depth,
                                    .sampling_factor_x = 1,
                                    .sampling_factor_y = 1};
  }
  check(velzo_j2k_enc_cfg_set_size(cfg, p->width, p->height));
  check(velzo_j2k_enc_cfg_set_samples_format(cfg, formats, p->components));
  check(velzo_j2k_enc_cfg_set_lossless(cfg, 1));
  check(velzo_j2k_enc_cfg_set_mct(cfg, p->components == 3));
  check(velzo_j2k_enc_cfg_set_codeblock_size(cfg, 64, 64));
  /* Saturated colours can overflow the default of 2, and spare guard bits cost next to nothing. */
  check(velzo_j2k_enc_cfg_set_guard_bits(cfg, 5));
}

static double milliseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) die("usage", "encode [input.ppm output.j2k]");
  const picture p = argc == 3 ? read_picture(argv[1]) : draw_picture();

  /* An image limit of 1 puts every processor on the one picture. */
  velzo_j2k_enc_ctx_cfg* ctx_cfg;
  velzo_j2k_enc_ctx* ctx;
  check(velzo_j2k_enc_ctx_cfg_create(&ctx_cfg));
  check(velzo_j2k_enc_ctx_cfg_add_cpu(ctx_cfg, VELZO_J2K_ENC_THREADS_DEFAULT, 0, 1));
  check(velzo_j2k_enc_ctx_create(ctx_cfg, &ctx));
  check(velzo_j2k_enc_ctx_cfg_destroy(ctx_cfg));

  velzo_j2k_enc_cfg* cfg;
  check(velzo_j2k_enc_cfg_create(ctx, &cfg));
  configure(cfg, &p);

  const double start = milliseconds();
  velzo_j2k_enc_img* img;
  int status;
  check(velzo_j2k_enc_img_create(ctx, &img));
  check(velzo_j2k_enc_img_set_samples(img, p.samples, p.size, NULL));
  check(velzo_j2k_enc_img_encode(img, cfg));
  check(velzo_j2k_enc_img_get_status(img, 1, &status));
  const double time = milliseconds() - start;

  /* For an image that has failed, this call fails with its reason. */
  void* codestream;
  size_t size;
  check(velzo_j2k_enc_img_get_cstream(img, &codestream, &size));
  if (argc == 3) write_file(argv[2], codestream, size);
  printf("%dx%d, %d x %d bits: %zu bytes (%.1f%% of the samples) in %.1f ms\n", p.width, p.height,
         p.components, p.bit_depth, size, 100.0 * size / p.size, time);

  check(velzo_j2k_enc_img_destroy(img));
  check(velzo_j2k_enc_cfg_destroy(cfg));
  check(velzo_j2k_enc_ctx_destroy(ctx));
  free(p.samples);
  return EXIT_SUCCESS;
}
