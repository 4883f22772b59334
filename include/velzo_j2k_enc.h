/*
 * velzo_j2k_enc: a JPEG 2000 (ISO/IEC 15444-1) encoder for CPU, CUDA and OpenCL.
 *
 * This header is the whole interface and its reference manual. It is plain C99.
 *
 * Unless its description says otherwise, a function
 *   - returns VELZO_J2K_ENC_SUCCESS or one of the VELZO_J2K_ENC_ERROR_ codes, and leaves the reason
 *     for a failure in velzo_j2k_enc_get_last_error();
 *   - changes nothing and writes no output argument when it fails;
 *   - keeps no pointer that it is given, and may be called from any thread.
 */
#ifndef VELZO_J2K_ENC_H
#define VELZO_J2K_ENC_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VELZO_J2K_ENC_API __attribute__((visibility("default")))
#else
#define VELZO_J2K_ENC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles -------------------------------------------------------------------------------- */

typedef struct velzo_j2k_enc_ctx_cfg velzo_j2k_enc_ctx_cfg; /* Describes a context to create. */
typedef struct velzo_j2k_enc_ctx velzo_j2k_enc_ctx;         /* Encoders and their image queue. */
typedef struct velzo_j2k_enc_cfg velzo_j2k_enc_cfg;         /* How images are to be encoded. */
typedef struct velzo_j2k_enc_img velzo_j2k_enc_img;         /* One image, encoded once. */

/* ---- Errors --------------------------------------------------------------------------------- */

enum {
  VELZO_J2K_ENC_SUCCESS = 0,
  VELZO_J2K_ENC_ERROR_LIMIT_EXCEEDED = 8,   /* A fixed limit of the library. */
  VELZO_J2K_ENC_ERROR_SYSTEM = 10,          /* A system call failed, or an encoder stopped. */
  VELZO_J2K_ENC_ERROR_INVALID_STATE = 1000, /* Not possible now, or a capacity is used up. */
  VELZO_J2K_ENC_ERROR_MISSING_POINTER = 1001,
  VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT = 1002,
  VELZO_J2K_ENC_ERROR_UNSUPPORTED = 1003,
  VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY = 1004,
  VELZO_J2K_ENC_ERROR_UNSUPPORTED_SIZE = 1006, /* A device has no kernel for this size. */
  VELZO_J2K_ENC_ERROR_OPENCL = 1007,
  VELZO_J2K_ENC_ERROR_CUDA = 1008,
  VELZO_J2K_ENC_ERROR_OUT_OF_RANGE = 1009,
  VELZO_J2K_ENC_ERROR_WRONG_MEMORY_KIND = 1010,
  VELZO_J2K_ENC_ERROR_OUT_OF_DEVICE_MEMORY = 1011,
  VELZO_J2K_ENC_ERROR_ALLOCATION_REFUSED = 1013
};

/*
 * The message of the calling thread's last failed call, or NULL if none has failed. A success does
 * not clear it. The library owns the text, until the thread's next failure or its end.
 */
VELZO_J2K_ENC_API const char* velzo_j2k_enc_get_last_error(void);

/* ---- Version and limits --------------------------------------------------------------------- */

enum {
  VELZO_J2K_ENC_BACKEND_CPU = 1,
  VELZO_J2K_ENC_BACKEND_CUDA = 2,
  VELZO_J2K_ENC_BACKEND_OPENCL = 4
};

typedef struct velzo_j2k_enc_version {
  const char* commit_id; /* 40 hexadecimal characters. */
  int32_t major;
  int32_t minor;
  int32_t patch;
  int32_t reserved;
  const char* build_type;
  const char* edition;
  int32_t year;
  int32_t month;
  int32_t day;
  uint32_t backends; /* The VELZO_J2K_ENC_BACKEND_ bits that are built in. */
  const char* text;  /* All of the above in one line. */
} velzo_j2k_enc_version;

/* The library owns the record, which never changes. */
VELZO_J2K_ENC_API const velzo_j2k_enc_version* velzo_j2k_enc_get_version(void);

/*
 * Figures that hosts may size their own tables by. They are advisory: what the library accepts is
 * said with each function below.
 */
enum {
  VELZO_J2K_ENC_LIMIT_LAST_ID = 0, /* The highest of these ids. */
  VELZO_J2K_ENC_LIMIT_IMG_WIDTH = 1,
  VELZO_J2K_ENC_LIMIT_IMG_HEIGHT = 2,
  VELZO_J2K_ENC_LIMIT_RESERVED_3 = 3,       /* Reserved ids have a value, but bound nothing. */
  VELZO_J2K_ENC_LIMIT_RATE_LIMIT_COMPS = 4, /* Components that a rate limit's mask can name. */
  VELZO_J2K_ENC_LIMIT_RESOLUTIONS = 5,
  VELZO_J2K_ENC_LIMIT_RATE_LIMITS = 6,
  VELZO_J2K_ENC_LIMIT_RATE_LIMIT_LAYERS = 7, /* Each layer needs a rate limit of its own. */
  VELZO_J2K_ENC_LIMIT_LAYERS = 8,
  VELZO_J2K_ENC_LIMIT_OPENCL_CONTEXTS = 9, /* Created by one context. */
  VELZO_J2K_ENC_LIMIT_RESERVED_10 = 10,
  VELZO_J2K_ENC_LIMIT_CPU_THREADS = 11,                /* Of one CPU encoder. */
  VELZO_J2K_ENC_LIMIT_DEVICE_PRECINCT_CODEBLOCKS = 12, /* Across, for device rate control. */
  VELZO_J2K_ENC_LIMIT_RESERVED_13 = 13,
  VELZO_J2K_ENC_LIMIT_TILES = 14,
  VELZO_J2K_ENC_LIMIT_MARKER_SEGMENT_BYTES = 15,
  VELZO_J2K_ENC_LIMIT_RESERVED_16 = 16,
  VELZO_J2K_ENC_LIMIT_RESERVED_17 = 17,
  VELZO_J2K_ENC_LIMIT_RESERVED_18 = 18,
  VELZO_J2K_ENC_LIMIT_RESERVED_19 = 19,
  VELZO_J2K_ENC_LIMIT_CPU_ENCODERS = 20,        /* Entries of one context configuration. */
  VELZO_J2K_ENC_LIMIT_ADVISED_CPU_THREADS = 21, /* More in one encoder draw a warning. */
  VELZO_J2K_ENC_LIMIT_IMG_ORIGIN = 22,
  VELZO_J2K_ENC_LIMIT_RESERVED_23 = 23,
  VELZO_J2K_ENC_LIMIT_RESERVED_24 = 24,
  VELZO_J2K_ENC_LIMIT_RESERVED_25 = 25,
  VELZO_J2K_ENC_LIMIT_LAYOUT_BIT_DEPTH = 26, /* Of the predefined layouts. */
  VELZO_J2K_ENC_LIMIT_SAMPLING_FACTOR_X = 27,
  VELZO_J2K_ENC_LIMIT_SAMPLING_FACTOR_Y = 28,
  VELZO_J2K_ENC_LIMIT_LAYOUT_COMPS = 29 /* Of the predefined layouts. */
};

/* The value of a limit, or 0 for an unknown id. */
VELZO_J2K_ENC_API int32_t velzo_j2k_enc_get_limit(int32_t limit_id);

/* ---- Logging -------------------------------------------------------------------------------- */

/* Each level includes those below it. Levels above DEBUG are for the library's developers. */
enum {
  VELZO_J2K_ENC_LOG_SILENT = 0,
  VELZO_J2K_ENC_LOG_ERROR = 10,
  VELZO_J2K_ENC_LOG_WARNING = 20,
  VELZO_J2K_ENC_LOG_INFO = 40,  /* Life cycles, and each configuration in full. */
  VELZO_J2K_ENC_LOG_DEBUG = 100 /* Every call. */
};

/* What a line is about. */
enum {
  VELZO_J2K_ENC_LOG_KIND_GENERAL = 0, /* The library or a context; `object` is NULL. */
  VELZO_J2K_ENC_LOG_KIND_CFG = 1,     /* `object` is a velzo_j2k_enc_cfg. */
  VELZO_J2K_ENC_LOG_KIND_IMG = 2      /* `object` is a velzo_j2k_enc_img. */
};

/*
 * Runs on whichever thread logs, on several at once, and possibly under the library's locks: it
 * must not call the library. `message` is valid during the call. `ctx` may be NULL.
 */
typedef void (*velzo_j2k_enc_log_callback)(void* custom_data, uint32_t level, const char* message,
                                           int32_t thread_number, velzo_j2k_enc_ctx* ctx,
                                           int32_t kind, void* object);

/*
 * Sets the level and the destination of all log lines; a NULL callback silences the library. A line
 * that another thread is logging at that moment may still reach the previous callback, together
 * with the previous custom data.
 *
 * With velzo_j2k_enc_log_callback_file, `custom_data` is the path of the file to create (at most
 * 1023 characters), or NULL for a new file in the temporary directory. If the file cannot be
 * opened the call fails and lines are dropped.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_log(uint32_t level, velzo_j2k_enc_log_callback callback,
                                        void* custom_data);

/* Writes warnings and errors to standard error, everything else to standard output. */
VELZO_J2K_ENC_API void velzo_j2k_enc_log_callback_std(void* custom_data, uint32_t level,
                                                      const char* message, int32_t thread_number,
                                                      velzo_j2k_enc_ctx* ctx, int32_t kind,
                                                      void* object);

/* Writes timestamped lines to the file that velzo_j2k_enc_log() opened. */
VELZO_J2K_ENC_API void velzo_j2k_enc_log_callback_file(void* custom_data, uint32_t level,
                                                       const char* message, int32_t thread_number,
                                                       velzo_j2k_enc_ctx* ctx, int32_t kind,
                                                       void* object);

/* ---- Host memory ---------------------------------------------------------------------------- */

/*
 * An application's allocator. Both run on any thread, on several at once. `allocate` stores a block
 * of `size` bytes with any alignment and returns 0, or returns anything else to refuse.
 */
typedef int (*velzo_j2k_enc_allocate_callback)(void* custom_data, size_t size, void** block);
typedef void (*velzo_j2k_enc_deallocate_callback)(void* custom_data, void* block);

/* ---- Encoding configuration ----------------------------------------------------------------- */

/*
 * A configuration says how images are encoded: their size, the layout of their samples and the
 * coding parameters. It needs a size and a samples format; everything else has a default.
 *
 * Calls on one configuration may come from several threads and take turns. An image keeps the
 * settings that held when it was queued, so a configuration may be changed or destroyed at once.
 *
 * A setter checks its own value. What only the settings together can tell is reported by
 * velzo_j2k_enc_cfg_validate() or velzo_j2k_enc_img_encode(). A profile other than the custom one
 * refuses the setters of whatever it fixes, even with the value that it has fixed.
 */

/* Creates a configuration of the custom profile, in which every parameter is free. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_create(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_cfg** cfg);

/*
 * The caller destroys each configuration, before the context that it came from and while no other
 * thread uses it. NULL is an error.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_destroy(velzo_j2k_enc_cfg* cfg);

/* Reports what velzo_j2k_enc_img_encode() would refuse, and logs the settings at LOG_INFO. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_validate(velzo_j2k_enc_cfg* cfg);

/*
 * The standard profiles. Each fixes the tiling, the reversibility, the CPRL progression, the
 * precincts, one quality layer, a tile-part for each component and the TLM marker. Each leaves the
 * size, the samples format, the colour transform, the resolutions, the quantization (unless it is
 * reversible) and a whole-image rate limit to the caller, within its own bounds. Without such a
 * limit, the profile's own bit rate limits each frame.
 */
enum {
  VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_SINGLE_TILE = 1,
  VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_MULTI_GRID = 2,    /* 2 x 2 tiles. */
  VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_MULTI_STRIPES = 3, /* 4 tiles, one above another. */
  VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_SINGLE_TILE = 4,
  VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_MULTI_GRID = 5,
  VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_MULTI_STRIPES = 6,

  VELZO_J2K_ENC_PROFILE_DCI_2K = 100, /* Up to 2048 x 1080, 1 to 6 resolutions. */
  VELZO_J2K_ENC_PROFILE_DCI_4K = 101, /* Up to 4096 x 2160, 2 to 7 resolutions. */

  /* Up to 2048 x 1556, 4096 x 3112 and 8192 x 6224. MULTI_TILE_n has tiles of n x n. */
  VELZO_J2K_ENC_PROFILE_IMF_2K_IRREVERSIBLE_SINGLE_TILE = 200,
  VELZO_J2K_ENC_PROFILE_IMF_4K_IRREVERSIBLE_SINGLE_TILE = 201,
  VELZO_J2K_ENC_PROFILE_IMF_8K_IRREVERSIBLE_SINGLE_TILE = 202,
  VELZO_J2K_ENC_PROFILE_IMF_2K_REVERSIBLE_SINGLE_TILE = 203,
  VELZO_J2K_ENC_PROFILE_IMF_2K_REVERSIBLE_MULTI_TILE_1024 = 204,
  VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_SINGLE_TILE = 205,
  VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_MULTI_TILE_1024 = 206,
  VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_MULTI_TILE_2048 = 207,
  VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_SINGLE_TILE = 208,
  VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_1024 = 209,
  VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_2048 = 210,
  VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_4096 = 211
};

/* A main level bounds the samples per second, and in the broadcast profiles the bit rate. */
enum {
  VELZO_J2K_ENC_MAIN_LEVEL_UNLIMITED = 0,
  VELZO_J2K_ENC_MAIN_LEVEL_1 = 1,   /*     65 Msamples/s,    200 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_2 = 2,   /*    130 Msamples/s,    200 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_3 = 3,   /*    195 Msamples/s,    200 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_4 = 4,   /*    260 Msamples/s,    400 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_5 = 5,   /*    520 Msamples/s,    800 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_6 = 6,   /*  1,200 Msamples/s,  1,600 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_7 = 7,   /*  2,400 Msamples/s,  3,200 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_8 = 8,   /*  4,800 Msamples/s,  6,400 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_9 = 9,   /*  9,600 Msamples/s, 12,800 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_10 = 10, /* 19,200 Msamples/s, 25,600 Mbit/s */
  VELZO_J2K_ENC_MAIN_LEVEL_11 = 11  /* 38,400 Msamples/s, 51,200 Mbit/s */
};

/* A sub level bounds the bit rate of an IMF profile. */
enum {
  VELZO_J2K_ENC_SUB_LEVEL_UNLIMITED = 0,
  VELZO_J2K_ENC_SUB_LEVEL_1 = 1, /*    200 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_2 = 2, /*    400 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_3 = 3, /*    800 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_4 = 4, /*  1,600 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_5 = 5, /*  3,200 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_6 = 6, /*  6,400 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_7 = 7, /* 12,800 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_8 = 8, /* 25,600 Mbit/s */
  VELZO_J2K_ENC_SUB_LEVEL_9 = 9  /* 51,200 Mbit/s */
};

/*
 * Digital cinema: three components, 24 frames per second or in 2K also 48, at most 250 Mbit/s in
 * all and 200 Mbit/s for a component. Also free: guard bits, signalled bit depth and fast mode.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_create_profile_dci(velzo_j2k_enc_ctx* ctx, int profile,
                                                           float frames_per_second,
                                                           velzo_j2k_enc_cfg** cfg);

/*
 * Broadcast contribution: 4:4:4 or 4:2:2 with an optional fourth component, 8 to 12 bits, 2 to 6
 * resolutions. Also free: code-blocks of 32 to 128 by 32 to 64. The reversible profiles allow 520
 * Msamples/s, at main level 6 (1,600 Mbit/s) or 7 (any bit rate).
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_create_profile_broadcast(velzo_j2k_enc_ctx* ctx,
                                                                 int profile, int main_level,
                                                                 float frames_per_second,
                                                                 velzo_j2k_enc_cfg** cfg);

/*
 * Interoperable master format: 4:4:4 or 4:2:2, 8 to 16 bits (above 12 only through
 * velzo_j2k_enc_cfg_set_samples_format()). The sub level is at most 1 at main levels 1 to 3, and at
 * most the main level minus 2 above them.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_create_profile_imf(velzo_j2k_enc_ctx* ctx, int profile,
                                                           int main_level, int sub_level,
                                                           float frames_per_second,
                                                           velzo_j2k_enc_cfg** cfg);

/* The image's size in pixels. The origin must be 0, 0. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_size(velzo_j2k_enc_cfg* cfg, int img_size_x,
                                                 int img_size_y);
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_size_and_origin(velzo_j2k_enc_cfg* cfg, int img_size_x,
                                                            int img_size_y, int img_origin_x,
                                                            int img_origin_y);

/* The size of up to 65535 tiles, or 0, 0 for a single one (the default). The origin must be 0, 0.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_tile_size(velzo_j2k_enc_cfg* cfg, int tile_size_x,
                                                      int tile_size_y);
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_tile_size_and_origin(velzo_j2k_enc_cfg* cfg,
                                                                 int tile_size_x, int tile_size_y,
                                                                 int tile_origin_x,
                                                                 int tile_origin_y);

/*
 * The predefined layouts of unsigned samples, in rows without padding. A name gives the sampling
 * (none for a single component), the bit depth, the container and whether the sample lies in its
 * least or most significant bits, and the components' order: P012 is interleaved, P0P1P2 planar, Z
 * an unused byte. 4:2:2 needs an even width, and 4:2:0 an even height too.
 */
enum {
  VELZO_J2K_ENC_444_U8_P012 = 1,
  VELZO_J2K_ENC_444_U8_P210 = 2,
  VELZO_J2K_ENC_444_U8_P012Z = 3,
  VELZO_J2K_ENC_444_U8_MSB16LE_P0P1P2 = 4,
  VELZO_J2K_ENC_444_U10_LSB16LE_P012 = 5,
  VELZO_J2K_ENC_444_U10_MSB16LE_P012 = 6,
  VELZO_J2K_ENC_444_U10_MSB16LE_P0P1P2 = 7,
  VELZO_J2K_ENC_444_U10U10U10_LSB32LE_P012 = 8,  /* One word a pixel: from bits 0, 10 and 20. */
  VELZO_J2K_ENC_444_U10U10U10_MSB32LE_P012 = 9,  /* From bits 2, 12 and 22. */
  VELZO_J2K_ENC_444_U10U10U10_MSB32BE_P210 = 10, /* From bits 22, 12 and 2. */
  VELZO_J2K_ENC_444_U12_LSB16LE_P012 = 11,
  VELZO_J2K_ENC_444_U12_MSB16LE_P012 = 12,
  VELZO_J2K_ENC_444_U12_MSB16LE_P0P1P2 = 13,
  VELZO_J2K_ENC_444_U16LE_P012 = 14,
  VELZO_J2K_ENC_444_U16LE_P0P1P2 = 15,
  VELZO_J2K_ENC_422_U8_P1020 = 16,
  VELZO_J2K_ENC_422_U8_P0P1P2 = 17,
  VELZO_J2K_ENC_422_U10_MSB16LE_P1020 = 18,
  VELZO_J2K_ENC_422_U12_MSB16LE_P1020 = 19,
  VELZO_J2K_ENC_420_U8_P0P1P2 = 20,
  VELZO_J2K_ENC_U1_LSB8 = 21,
  VELZO_J2K_ENC_U8 = 22,
  VELZO_J2K_ENC_U10_MSB16LE = 23,
  VELZO_J2K_ENC_U12_MSB16LE = 24,
  VELZO_J2K_ENC_U16LE = 25,
  VELZO_J2K_ENC_U24_MSB32LE = 26,
  VELZO_J2K_ENC_422_U10_V210 = 27, /* Rows of 128 bytes for each 48 pixels; any width; one tile. */
  VELZO_J2K_ENC_422_U10_MSB16LE_P0P1P2 = 28,
  VELZO_J2K_ENC_422_U12_MSB16LE_P0P1P2 = 29,
  VELZO_J2K_ENC_420_U10_MSB16LE_P0P1P2 = 30,
  VELZO_J2K_ENC_420_U12_MSB16LE_P0P1P2 = 31,
  VELZO_J2K_ENC_444_U8_P0P1P2 = 32
};

/* The container of one sample. */
enum {
  VELZO_J2K_ENC_DATA_TYPE_8BIT = 1,
  VELZO_J2K_ENC_DATA_TYPE_16BIT_LE = 2,
  VELZO_J2K_ENC_DATA_TYPE_16BIT_BE = 3,
  VELZO_J2K_ENC_DATA_TYPE_32BIT_LE = 4,
  VELZO_J2K_ENC_DATA_TYPE_32BIT_BE = 5
};

/*
 * Any other layout, one component at a time. With the input seen as an array of containers, sample
 * (x, y) of the component's own grid is in element offset + x * stride_x + y * stride_y.
 */
typedef struct velzo_j2k_enc_comp_format {
  int32_t data_type; /* A VELZO_J2K_ENC_DATA_TYPE_ value. */
  uint64_t offset;
  int64_t stride_x;
  int64_t stride_y;
  int32_t bit_depth;         /* 1 to 32; validation refuses what is too deep to be coded. */
  int32_t bit_shift;         /* 0 to 32: where the sample's lowest bit lies in the container. */
  int32_t is_signed;         /* 0 or 1. */
  int32_t sampling_factor_x; /* 1 to 4: one sample for that many pixels. */
  int32_t sampling_factor_y;
} velzo_j2k_enc_comp_format;

/* A predefined layout, or the formats of 1 to 16384 components. Each replaces the other. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_samples_format_type(velzo_j2k_enc_cfg* cfg,
                                                                int sample_format_type);
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_samples_format(
    velzo_j2k_enc_cfg* cfg, const velzo_j2k_enc_comp_format* comp_formats, int comp_count);

/*
 * 1 selects the reversible 5/3 path, 0 (the default) the irreversible 9/7 one. A rate limit still
 * applies, and then what does not fit is lost.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_lossless(velzo_j2k_enc_cfg* cfg, int lossless);

/* 1 applies the colour transform to components 0 to 2, which must be sampled alike. Default 0. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_mct(velzo_j2k_enc_cfg* cfg, int mct);

/* The number of wavelet decompositions plus one: 1 to 11. Default 5. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_resolutions(velzo_j2k_enc_cfg* cfg, int res_count);

/*
 * Scales all components to this depth, 1 to 32; lossless coding cannot scale down. With 0 (the
 * default) each keeps its own.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_bit_depth(velzo_j2k_enc_cfg* cfg, int bit_depth);

/* 0 to 7. Default 2; the IMF and broadcast profiles use 1. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_guard_bits(velzo_j2k_enc_cfg* cfg, int guard_bits);

/* Powers of two from 2 to 32768; the lowest resolution uses half of each. Default 256 x 256. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_precinct_size(velzo_j2k_enc_cfg* cfg,
                                                          int precinct_size_x, int precinct_size_y);

/* Powers of two from 4 to 1024, and at most 4096 samples in all. Default 32 x 32. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_codeblock_size(velzo_j2k_enc_cfg* cfg,
                                                           int codeblock_size_x,
                                                           int codeblock_size_y);

/* The step sizes of irreversible coding, from 0 (coarsest) to 1 (finest, the default). */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_quantization(velzo_j2k_enc_cfg* cfg,
                                                         float quantization);

/* The order of the packets by layer, resolution, component and position, outermost first. */
enum {
  VELZO_J2K_ENC_PROGRESSION_LRCP = 0,
  VELZO_J2K_ENC_PROGRESSION_RLCP = 1,
  VELZO_J2K_ENC_PROGRESSION_RPCL = 2,
  VELZO_J2K_ENC_PROGRESSION_PCRL = 3,
  VELZO_J2K_ENC_PROGRESSION_CPRL = 4
};

/* The order when no progression change is added. Default LRCP. Validation refuses other values. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_progression(velzo_j2k_enc_cfg* cfg, int progression);

/*
 * Appends one of up to 255 runs of packets, each in an order of its own, which together must cover
 * every packet. Here and for tile-parts an end is exclusive, and may reach beyond the image up to
 * 16384 components, 11 resolutions and 65535 layers.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_add_progression_change(velzo_j2k_enc_cfg* cfg,
                                                               int comp_begin, int comp_end,
                                                               int res_begin, int res_end,
                                                               int layer_end, int progression);

/*
 * Appends one of up to 255 tile-parts to every tile; by default a tile has one. The tile-parts must
 * follow the progression and hold every packet, or the image fails.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_add_tile_part(velzo_j2k_enc_cfg* cfg, int comp_begin,
                                                      int comp_end, int res_begin, int res_end,
                                                      int layer_begin, int layer_end);

/* The low 16 bits are written as Rsiz, unchecked. Default 0. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_caps(velzo_j2k_enc_cfg* cfg, int capabilities);

/* 1 writes SOP before each packet, EPH after each packet header, TLM in the main header. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_sop(velzo_j2k_enc_cfg* cfg, int sop);
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_eph(velzo_j2k_enc_cfg* cfg, int eph);
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_tlm(velzo_j2k_enc_cfg* cfg, int tlm);

/* Appends one of up to 255 COM markers, with a copy of the text: at most 65530 characters. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_add_comment(velzo_j2k_enc_cfg* cfg, const char* comment);

/* Bit n of any other mask selects component n (up to 15) or resolution n (0 is the lowest). */
enum { VELZO_J2K_ENC_COMP_MASK_ALL = 0, VELZO_J2K_ENC_RES_MASK_ALL = 0 };

/*
 * Limits the bytes that some components and resolutions take in the first quality layer. With both
 * masks ALL it limits the whole codestream, headers included. Setting the same masks again replaces
 * the limit, and 0 bytes removes it. Of two limits, one must contain the other or they must share
 * nothing. There may be 64 limits, those of layers included.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_rate_limit(velzo_j2k_enc_cfg* cfg, uint32_t comp_mask,
                                                       uint32_t res_mask, uint64_t max_byte_count);

/*
 * Limits the bytes of quality layers 0 to `layer` together; with `global_limit` 1 the headers count
 * too. The highest layer with a limit is the last one. Each layer below it needs a limit as well,
 * and none greater than the next. Both masks must be ALL.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_layer_rate_limit(velzo_j2k_enc_cfg* cfg, uint32_t layer,
                                                             uint32_t comp_mask, uint32_t res_mask,
                                                             int global_limit,
                                                             uint64_t max_byte_count);

enum {
  VELZO_J2K_ENC_FAST_MODE_OFF = 0,
  /*
   * Stops coding a block once the rate limits are unlikely to leave room for more of it. The limits
   * still hold, but the bytes may differ from run to run. For a single quality layer only.
   */
  VELZO_J2K_ENC_FAST_MODE_RATE_HINT = 1
};

VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_set_fast_mode(velzo_j2k_enc_cfg* cfg, int mode);

/* ---- Context configuration ------------------------------------------------------------------ */

/* ---- Context -------------------------------------------------------------------------------- */

/* ---- Image ---------------------------------------------------------------------------------- */

/* ---- CUDA devices --------------------------------------------------------------------------- */

/* ---- OpenCL devices ------------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* VELZO_J2K_ENC_H */
