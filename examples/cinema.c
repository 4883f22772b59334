/*
 * Encodes a stream of 2K cinema frames the way a real host does: it makes a frame only when the
 * encoders have room for it, and takes the codestreams in order while later frames are encoded.
 *
 *   cinema [directory]
 *
 * The frames are drawn here. With a directory, they are written into it as 000000.j2c and so on.
 */
#include <stdio.h>
#include <stdlib.h>

#include <velzo_j2k_enc.h>

enum { WIDTH = 1998, HEIGHT = 1080, FRAMES = 12 };

static void die(const char* subject, const char* reason) {
  fprintf(stderr, "cinema: %s: %s\n", subject, reason);
  exit(EXIT_FAILURE);
}

static void check(int result) {
  if (result != VELZO_J2K_ENC_SUCCESS) die("cannot encode", velzo_j2k_enc_get_last_error());
}

/* Stands in for the host's source of 12-bit X'Y'Z' frames: moving ramps with some grain. */
static void draw_frame(uint16_t* sample, int frame) {
  uint32_t noise = frame;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      noise = noise * 1664525 + 1013904223;
      const int grain = noise >> 26;
      *sample++ = (uint16_t)((x + 16 * frame) % 4000 + grain);
      *sample++ = (uint16_t)(3 * y + grain);
      *sample++ = (uint16_t)(x + y + grain);
    }
  }
}

static void submit_frame(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_cfg* cfg, int frame) {
  /* The context lends the buffer and takes it back, so nothing has to be kept or freed. */
  velzo_j2k_enc_img* img;
  void* samples;
  check(velzo_j2k_enc_img_create(ctx, &img));
  check(velzo_j2k_enc_img_get_samples_buffer(img, sizeof(uint16_t[HEIGHT][WIDTH][3]), &samples));
  draw_frame(samples, frame);
  check(velzo_j2k_enc_img_encode(img, cfg));
}

static void write_frame(const char* directory, int frame, const void* data, size_t size) {
  char path[FILENAME_MAX];
  if (snprintf(path, sizeof path, "%s/%06d.j2c", directory, frame) >= FILENAME_MAX) {
    die(directory, "the name is too long");
  }
  FILE* file = fopen(path, "wb");
  if (!file) die(path, "cannot be created");
  const size_t written = fwrite(data, 1, size, file);
  if (fclose(file) == 0 && written == size) return;
  remove(path);
  die(path, "cannot be written");
}

/* Waits for the oldest frame: delivery is in order unless the context is told otherwise. */
static void collect_frame(velzo_j2k_enc_ctx* ctx, int frame, const char* directory) {
  velzo_j2k_enc_img* img;
  int status;
  check(velzo_j2k_enc_ctx_get_encoded_img(ctx, 1, &img, &status));
  if (status != VELZO_J2K_ENC_IMG_STATUS_DONE) {
    const char* reason;
    check(velzo_j2k_enc_img_get_error(img, &reason));
    die("a frame failed", reason);
  }

  void* codestream;
  size_t size;
  check(velzo_j2k_enc_img_get_cstream(img, &codestream, &size));
  if (directory) write_frame(directory, frame, codestream, size);
  printf("frame %d: %zu bytes\n", frame, size);
  check(velzo_j2k_enc_img_destroy(img));
}

int main(int argc, char** argv) {
  if (argc > 2) die("usage", "cinema [directory]");

  /* Without a configuration the context uses every processor. */
  velzo_j2k_enc_ctx* ctx;
  check(velzo_j2k_enc_ctx_create(NULL, &ctx));

  /* The profile brings the byte limits; the rest is what cinema servers expect of 2K. */
  velzo_j2k_enc_cfg* cfg;
  check(velzo_j2k_enc_cfg_create_profile_dci(ctx, VELZO_J2K_ENC_PROFILE_DCI_2K, 24, &cfg));
  check(velzo_j2k_enc_cfg_set_size(cfg, WIDTH, HEIGHT));
  check(velzo_j2k_enc_cfg_set_samples_format_type(cfg, VELZO_J2K_ENC_444_U12_LSB16LE_P012));
  check(velzo_j2k_enc_cfg_set_mct(cfg, 1));
  check(velzo_j2k_enc_cfg_set_resolutions(cfg, 6));
  check(velzo_j2k_enc_cfg_set_guard_bits(cfg, 1));

  /* The strict test counts finished frames too, so memory stays bounded if writing is slow. */
  for (int submitted = 0, collected = 0; collected < FRAMES;) {
    int saturated;
    check(velzo_j2k_enc_ctx_is_saturated(ctx, VELZO_J2K_ENC_SATURATION_STRICT, &saturated));
    if (submitted < FRAMES && !saturated) {
      submit_frame(ctx, cfg, submitted++);
    } else {
      collect_frame(ctx, collected++, argc == 2 ? argv[1] : NULL);
    }
  }

  check(velzo_j2k_enc_cfg_destroy(cfg));
  check(velzo_j2k_enc_ctx_destroy(ctx));
  return EXIT_SUCCESS;
}
