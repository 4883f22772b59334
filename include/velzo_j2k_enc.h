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
 *
 * A callback must return: it may not throw an exception or jump out of the library.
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
  VELZO_J2K_ENC_ERROR_LIMIT_EXCEEDED = 8,   /* Reserved: no call returns it. */
  VELZO_J2K_ENC_ERROR_SYSTEM = 10,          /* A system call failed, or an encoder stopped. */
  VELZO_J2K_ENC_ERROR_INVALID_STATE = 1000, /* Not possible now, or a capacity is used up. */
  VELZO_J2K_ENC_ERROR_MISSING_POINTER = 1001,
  VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT = 1002,
  VELZO_J2K_ENC_ERROR_UNSUPPORTED = 1003,
  VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY = 1004,
  VELZO_J2K_ENC_ERROR_UNSUPPORTED_SIZE = 1006, /* Too large, or no device kernel fits it. */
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
 * must not call the library. `message` is valid during the call, and holds at most 4095 characters:
 * a longer text, such as the settings of a large configuration, comes in several messages, each
 * ending before a line feed. `ctx` may be NULL.
 */
typedef void (*velzo_j2k_enc_log_callback)(void* custom_data, uint32_t level, const char* message,
                                           int32_t thread_number, velzo_j2k_enc_ctx* ctx,
                                           int32_t kind, void* object);

/*
 * Sets the level and the destination of all log lines; a NULL callback silences the library. It
 * returns once no thread is inside the previous callback, which is then never called again, so that
 * its custom data may be freed. From inside a log callback it fails with
 * VELZO_J2K_ENC_ERROR_INVALID_STATE.
 *
 * With velzo_j2k_enc_log_callback_file, `custom_data` is the path of the file to create or
 * overwrite (at most 1023 characters), or NULL for a new file in the temporary directory that only
 * its owner may read: velzo_j2k_enc_YYYYMMDDhhmmss.log after the local time, or if that name is
 * taken, by an earlier log or by anything else, the first free one of ..._1.log, ..._2.log and so
 * on. If the file cannot be opened the call fails and lines are dropped.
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
 * An application's allocator, which velzo_j2k_enc_ctx_cfg_set_allocator() gives a context. All the
 * host memory of the context, of its images (their custom data too) and of its encoding
 * configurations goes through it, except the context configuration itself and the context's custom
 * data, which come from the C run-time heap, and the page-locked buffers of a context with a
 * device, which come from that device's runtime.
 *
 * Both run on any thread, on several at once. `allocate` stores a block of `size` bytes with any
 * alignment and returns 0, or returns anything else to refuse.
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

/*
 * Reports what velzo_j2k_enc_img_encode() would refuse, and logs the settings at LOG_INFO. A
 * precinct side of 1 passes here with more than one resolution, and is refused when an image is
 * encoded.
 */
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

/*
 * Up to 65535 tiles of this size, or with 0, 0 (the default) one tile. The origin must be 0, 0.
 * Validation refuses with VELZO_J2K_ENC_ERROR_UNSUPPORTED a tiling that leaves some tile without a
 * sample of any component, as a thin tile at the edge of sub-sampled components can be: decoders
 * cannot read such a codestream. A tile that only some components miss is fine.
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
 * (x, y) of the component's own grid is in element offset + x * stride_x + y * stride_y, in its
 * bits bit_shift to bit_shift + bit_depth - 1; validation refuses bits beyond the container.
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
 * applies, and then what does not fit is lost. The reversible path takes up to 28 bits a sample.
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

/*
 * Powers of two from 2 to 32768; the lowest resolution uses half of each. Default 256 x 256. A side
 * of 1 passes here, but every image then fails.
 */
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

/*
 * Appends one of up to 255 COM markers, with a copy of the text: 1 to 65530 characters. The marker
 * holds the text's bytes alone, without the terminating zero, as ISO/IEC 8859-15 (Latin-9) text:
 * Rcom 1. An empty text, or one with a control character other than tab, line feed and carriage
 * return (0x01 to 0x1F but those three, or 0x7F), fails with VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT
 * and adds nothing. Bytes 0x80 to 0x9F, as UTF-8 text has them, are written unchanged, though they
 * are no Latin characters and validators flag them; some flag the soft hyphen 0xAD too.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_cfg_add_comment(velzo_j2k_enc_cfg* cfg, const char* comment);

/* Bit n of any other mask selects component n (up to 15) or resolution n (0 is the lowest). */
enum { VELZO_J2K_ENC_COMP_MASK_ALL = 0, VELZO_J2K_ENC_RES_MASK_ALL = 0 };

/*
 * Limits the bytes that some components and resolutions take in the first quality layer. With both
 * masks ALL it limits the whole codestream, headers included. Any other limit counts its packets,
 * packet headers, SOP and EPH included, but neither the main header nor EOC; with a component mask
 * other than ALL, also the SOT and SOD of each tile-part that holds one of its packets and whose
 * comp_begin to comp_end all lie in the mask. Setting the same masks again replaces the limit, and
 * 0 bytes removes it. Of two limits, one must contain the other or they must share nothing; if
 * their masks differ but select the same part of the image, both hold. There may be 64 limits,
 * those of layers included.
 *
 * Headers and empty packets are always written. An image with a limit that is too small even for
 * them fails with VELZO_J2K_ENC_ERROR_UNSUPPORTED, and its error names the limit and the least that
 * it would take.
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

/*
 * A context configuration has no lock: use it from one thread at a time. It serves any number of
 * velzo_j2k_enc_ctx_create() calls and may be destroyed as soon as they have returned.
 */

/* The same types as OpenCL's cl_context and its like, and as CUDA's cudaStream_t. */
typedef struct _cl_platform_id* velzo_j2k_enc_cl_platform_id;
typedef struct _cl_device_id* velzo_j2k_enc_cl_device_id;
typedef struct _cl_context* velzo_j2k_enc_cl_context;
typedef struct _cl_command_queue* velzo_j2k_enc_cl_command_queue;
typedef struct _cl_mem* velzo_j2k_enc_cl_mem;
typedef struct CUstream_st* velzo_j2k_enc_cuda_stream;

/* Starts with no encoder, no limit, no callback, ordered delivery and the C heap. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_create(velzo_j2k_enc_ctx_cfg** ctx_cfg);
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_destroy(velzo_j2k_enc_ctx_cfg* ctx_cfg);

/*
 * The source of the host memory of a context, its images and its encoding configurations, but not
 * of the context configuration, the context's custom data or page-locked buffers: see
 * velzo_j2k_enc_allocate_callback. The callbacks must not call the library, and must work until the
 * context, its images and its encoding configurations are all destroyed.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_allocator(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_allocate_callback allocate_callback,
    velzo_j2k_enc_deallocate_callback deallocate_callback, void* custom_data);

/* Reserved: both fail with VELZO_J2K_ENC_ERROR_UNSUPPORTED. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_allocator_cuda(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_allocate_callback allocate_callback,
    velzo_j2k_enc_deallocate_callback deallocate_callback, void* custom_data);
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_allocator_opencl(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_allocate_callback allocate_callback,
    velzo_j2k_enc_deallocate_callback deallocate_callback, void* custom_data);

/*
 * The number of images at which velzo_j2k_enc_ctx_is_saturated() reports saturation, or 0 for no
 * limit. It is advice to the caller: no image is ever refused because of it.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_img_limit(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                          int32_t img_limit);

enum {
  VELZO_J2K_ENC_THREADS_LENT = -1, /* None of its own: see velzo_j2k_enc_ctx_execute(). */
  VELZO_J2K_ENC_THREADS_DEFAULT = 0
};

/*
 * Adds one of at most 8 CPU encoders, with 1 to 64 threads or one of the values above. `img_limit`
 * is how many images (or tiles of one) it works on at once: at most 32 and at most its number of
 * threads, and 2 when given as 0. `memory_limit` must be 0.
 *
 * VELZO_J2K_ENC_THREADS_DEFAULT uses every processor: split into encoders of up to 4 threads, which
 * suits a stream of images, or as a single encoder if `img_limit` is given.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_add_cpu(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                    int32_t thread_count, uint64_t memory_limit,
                                                    uint32_t img_limit);

/* The same for 0 to 64 threads and no limits. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_add_cpu_threads(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                            int32_t thread_count);

/*
 * Each adds an encoder on a supported device, up to 256 of each kind. `memory_limit` is the device
 * memory that it may take; 0 stands for an equal share of what the device has left, and creating a
 * context replaces it in the configuration by that share. `tile_limit` is the most images in one
 * batch, or 0 for as many as fit.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_add_cuda_device(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                            int32_t device_id,
                                                            uint64_t memory_limit,
                                                            uint32_t tile_limit);
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_add_opencl_device(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_cl_platform_id platform_id,
    velzo_j2k_enc_cl_device_id device_id, uint64_t memory_limit, uint32_t tile_limit);

/* Works in the caller's OpenCL context, which must outlive the contexts created from `ctx_cfg`. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_cl_context context,
    velzo_j2k_enc_cl_device_id device_id, uint64_t memory_limit, uint32_t tile_limit);

/*
 * Called once for each image, when it is done (`status` 0) or has failed (its error code). A result
 * other than 0 passes the image on to velzo_j2k_enc_ctx_get_encoded_img().
 *
 * With ordered delivery the calls come one at a time from the context's delivery thread. Otherwise
 * they come from whichever thread finished the image, several at once, except that an image which
 * fails before it is coded, or because an encoder broke down, comes from the delivery thread. No
 * lock is held: the callback may destroy `img` and encode further images, but cannot stop or
 * destroy `ctx`. If another thread has already destroyed `img`, the handle stays readable until the
 * callback returns.
 */
typedef int (*velzo_j2k_enc_encoded_img_callback)(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_img* img,
                                                  int status);

/*
 * Without a callback every finished image is passed on. With `preserve_order` 1 images are
 * delivered in the order of their velzo_j2k_enc_img_encode() calls, with 0 as they finish.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_encoded_img_callback callback,
    uint32_t preserve_order);

/* A callback that passes no image on, for callers who wait on velzo_j2k_enc_img_get_status(). */
VELZO_J2K_ENC_API int velzo_j2k_enc_encoded_img_callback_enqueue_none(velzo_j2k_enc_ctx* ctx,
                                                                      velzo_j2k_enc_img* img,
                                                                      int status);

/*
 * A preprocessor is the caller's own device code, run on each image's samples before they are
 * encoded. It needs a context whose only encoder is one device of its kind.
 *
 * `init` runs once on the encoder's thread, before the first image that the encoder takes, so it
 * receives the context's custom data as allocated before that image was encoded. It returns the
 * `preprocessor` that the other two receive. `run` is called on that thread for each image: it
 * enqueues, on the given stream or queue, work that leaves `target_size` bytes of samples in the
 * configured format at the target. `release` runs when the context is stopped, unless there is an
 * `init` that never ran because the encoder took no image.
 */

/* One component of the configured format. The array is valid during the call. */
typedef struct velzo_j2k_enc_component_parameters {
  uint32_t data_type;
  uint64_t offset;
  int64_t stride_x;
  int64_t stride_y;
  uint32_t bit_depth;
  uint32_t bit_shift;
  uint32_t is_signed;
  uint32_t sampling_factor_x;
  uint32_t sampling_factor_y;
} velzo_j2k_enc_component_parameters;

typedef void* (*velzo_j2k_enc_preprocessor_init_cuda_callback)(void* ctx_custom_data,
                                                               size_t ctx_custom_data_size);
typedef void* (*velzo_j2k_enc_preprocessor_init_opencl_callback)(void* ctx_custom_data,
                                                                 size_t ctx_custom_data_size,
                                                                 velzo_j2k_enc_cl_context context,
                                                                 velzo_j2k_enc_cl_device_id device);
typedef void (*velzo_j2k_enc_preprocessor_release_callback)(void* preprocessor);
typedef void (*velzo_j2k_enc_preprocessor_run_cuda_callback)(
    void* preprocessor, void* img_custom_data, size_t img_custom_data_size, uint32_t width,
    uint32_t height, const velzo_j2k_enc_component_parameters* components, uint32_t component_count,
    const void* source, size_t source_size, void* target, size_t target_size,
    velzo_j2k_enc_cuda_stream stream);
typedef void (*velzo_j2k_enc_preprocessor_run_opencl_callback)(
    void* preprocessor, void* img_custom_data, size_t img_custom_data_size, uint32_t width,
    uint32_t height, const velzo_j2k_enc_component_parameters* components, uint32_t component_count,
    velzo_j2k_enc_cl_mem source, size_t source_offset, size_t source_size,
    velzo_j2k_enc_cl_mem target, size_t target_offset, size_t target_size,
    velzo_j2k_enc_cl_context context, velzo_j2k_enc_cl_device_id device,
    velzo_j2k_enc_cl_command_queue queue);

/* `init_callback` and `release_callback` may be NULL. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_preprocessor_cuda(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_preprocessor_init_cuda_callback init_callback,
    velzo_j2k_enc_preprocessor_release_callback release_callback,
    velzo_j2k_enc_preprocessor_run_cuda_callback run_callback);
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_cfg_set_preprocessor_opencl(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_preprocessor_init_opencl_callback init_callback,
    velzo_j2k_enc_preprocessor_release_callback release_callback,
    velzo_j2k_enc_preprocessor_run_opencl_callback run_callback);

/* ---- Context -------------------------------------------------------------------------------- */

/*
 * The callbacks of a context, of its images and of its preprocessor occupy a thread that the
 * context needs. Inside them these calls on that context fail with
 * VELZO_J2K_ENC_ERROR_INVALID_STATE instead of hanging: stopping or destroying it, a blocking
 * velzo_j2k_enc_ctx_execute() without an image, and a velzo_j2k_enc_ctx_get_encoded_img() that
 * would have to wait; before the image is finished, also waiting for it and
 * velzo_j2k_enc_ctx_execute().
 *
 * Every other call that blocks inside a callback, on that context or on another, waits so that it
 * can be refused or ended: velzo_j2k_enc_ctx_is_saturated() with VELZO_J2K_ENC_SATURATION_WAIT,
 * velzo_j2k_enc_img_get_status() with `blocking` 1, velzo_j2k_enc_ctx_get_encoded_img() with
 * `blocking` 1, and velzo_j2k_enc_ctx_execute() with `blocking` 1, with or without an image.
 *
 * A wait for room or for an image fails the same way as soon as nothing but the threads waiting
 * inside callbacks, the caller's included, could end it: when the images that they hold up would
 * keep the context saturated by themselves, or the image waited for is one of them. A thread holds
 * up the images of its callbacks; the context's delivery thread (with ordered delivery, that of
 * every encoded-image callback) holds up the images it has yet to deliver; an encoder whose every
 * thread waits holds up every image of which it has work, though a CPU encoder goes on starting
 * waiting images up to its image limit; and while no encoder that can work takes further work,
 * every image still to be handed out is held up. A thread lent to an encoder that has threads of
 * its own holds up none of its work; for one without, the thread lent to it counts as its only one.
 * That, and a callback's holding up its images, may count more than is held up: a wait may be
 * refused although another thread would end it, when that thread is a second one lent to an
 * encoder without threads of its own, or one that would destroy the image whose encoded-image
 * callback waits. A waiting thread holds up nothing while something else could end its own wait.
 * A refused wait stays refused. What a thread waits for in another context, that context judges;
 * so waits of several contexts that wait for each other in a circle are ended only by a stop. The
 * other two calls are never refused this way. Judging takes memory from the context's allocator;
 * when that is refused, the call that was about to wait fails, or else every wait for room or for
 * an image on the context, with VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY, so that none is left to hang.
 *
 * Stopping a context from another thread ends at once each of these waits of a thread inside its
 * callbacks, and each that waits on it from inside the callbacks of another context, so that waits
 * in a circle of contexts end: a wait for room in that context answers 0; every other fails with
 * VELZO_J2K_ENC_ERROR_INVALID_STATE.
 */

/*
 * Creates the configured encoders and starts them. If `ctx_cfg` is NULL or has no encoder, the
 * context gets those of VELZO_J2K_ENC_THREADS_DEFAULT.
 *
 * Each device encoder sets its device up (its tables and buffers, and the kernels that it builds
 * ahead) before the call returns: a failure there, a refused allocation or a kernel that cannot be
 * built among them, fails the call with its code and message. Later, a failure in a batch's work
 * fails that batch's images alone, and the encoder goes on. It breaks down only on a fault that
 * leaves it unable to encode, never on a failed allocation: a lost device, a device that cannot
 * tell when its work is done, a kernel that cannot be built when an image first needs it, or
 * context custom data damaged before the preprocessor's initialisation reads them. Its images then
 * fail, and the stop reports it.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_create(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                               velzo_j2k_enc_ctx** ctx);

/*
 * Refuses further images, ends every wait for room and every wait inside its callbacks, waits
 * until the queued images are finished and delivered, and ends the context's threads. Every
 * blocking call on the context returns. The work of encoders without threads is done on the calling
 * thread. Finished images stay readable.
 *
 * The context is stopped even if the call fails: it reports, once, an encoder that had broken down,
 * and it fails while an image that was never encoded holds a
 * velzo_j2k_enc_img_get_samples_buffer().
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_stop(velzo_j2k_enc_ctx* ctx);

/*
 * Stops the context and frees it. If stopping fails or any of its images still exists, the call
 * fails and the stopped context stays valid. No other thread may be using the context.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_destroy(velzo_j2k_enc_ctx* ctx);

/* One of the first two, optionally combined with the third. */
enum {
  VELZO_J2K_ENC_SATURATION_STRICT = 0, /* Finished images count until they are destroyed. */
  VELZO_J2K_ENC_SATURATION_LOOSE = 2,  /* Only unfinished images count. */
  VELZO_J2K_ENC_SATURATION_WAIT = 1    /* Wait until the answer is 0. */
};

/*
 * Back-pressure: stores 1 in `saturated` (which may be NULL) if the context has reached its image
 * limit or has enough images waiting to keep its encoders busy, else 0. With
 * VELZO_J2K_ENC_SATURATION_WAIT it waits until the answer is 0, or until the context is being
 * stopped, and stores 0.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_is_saturated(velzo_j2k_enc_ctx* ctx, uint32_t type,
                                                     int* saturated);

/*
 * Lends the calling thread to the CPU encoders, callbacks included: for one piece of work if `img`
 * is NULL, else until `img` is finished. `count` (which may be NULL) receives the number of pieces
 * run.
 *
 * With `blocking` 0 the call returns, with a count of 0, as soon as there is nothing to do. With 1
 * it waits for work until the context is stopped; that needs exactly one CPU encoder, and not one
 * that VELZO_J2K_ENC_THREADS_DEFAULT split off. For an `img` never passed to encode it fails at
 * once, as velzo_j2k_enc_img_get_status() does.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_execute(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_img* img,
                                                uint32_t blocking, uint32_t* count);

/*
 * Takes the next delivered image, which the caller still has to destroy, and stores 0 or its error
 * code in `status` (which may be NULL). If there is none, `*img` becomes NULL and `status` is left
 * alone; with `blocking` 1 that happens only once the context is stopped.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_get_encoded_img(velzo_j2k_enc_ctx* ctx, uint32_t blocking,
                                                        velzo_j2k_enc_img** img, int* status);

/*
 * Custom data is a block for the caller's own use, owned by a context or an image and passed to its
 * callbacks. It is aligned to 8 bytes and not initialised. Asking for the same size again returns
 * the same block; another size frees the old one first, even if the call then fails, so it must not
 * be done while a callback could use it. Writing just outside the block makes whatever would next
 * hand it out fail. A context's block comes from the C run-time heap, an image's from the context's
 * allocator.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_allocate_custom_data(velzo_j2k_enc_ctx* ctx,
                                                             size_t ctx_custom_data_size,
                                                             void** ctx_custom_data);

/* Gives NULL and 0 if there is none. `size` may be NULL. */
VELZO_J2K_ENC_API int velzo_j2k_enc_ctx_get_custom_data(velzo_j2k_enc_ctx* ctx,
                                                        void** ctx_custom_data, size_t* size);

/* ---- Image ---------------------------------------------------------------------------------- */

/*
 * An image is created, given its input and perhaps its output, encoded once, read and destroyed.
 * Until velzo_j2k_enc_img_encode() it belongs to one thread at a time; afterwards its input and
 * output can no longer be changed, and any thread may ask about it.
 *
 * Its callbacks receive its custom data, or NULL and 0. They run on the threads that encode it,
 * before it is finished. They may call the library, under the rules for callbacks above.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_create(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_img** img);

/*
 * Fails while the image is being encoded. Destroying an image that was never encoded calls no
 * release callback. An encoded image's memory goes back to the context's allocator under a lock of
 * the context's queue, at once or, if the image is still to be delivered, after its delivery: the
 * deallocate callback must not wait for a thread that uses the context.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_destroy(velzo_j2k_enc_img* img);

/* Called once, as soon as the samples are no longer needed; also if the image fails. */
typedef void (*velzo_j2k_enc_samples_release_callback)(void* custom_data, size_t custom_data_size,
                                                       void* samples, size_t samples_size);
typedef void (*velzo_j2k_enc_samples_release_cuda_callback)(void* custom_data,
                                                            size_t custom_data_size,
                                                            int32_t device_id, void* samples,
                                                            size_t samples_size);
typedef void (*velzo_j2k_enc_samples_release_opencl_callback)(void* custom_data,
                                                              size_t custom_data_size,
                                                              velzo_j2k_enc_cl_mem samples,
                                                              size_t samples_size);

/*
 * The input is whichever of the following seven functions was called last. A release callback may
 * always be NULL.
 *
 * The samples stay the caller's, and must not change until they are released or the image is
 * finished. They are aligned to the size of their data type and cover every position that the
 * format addresses, or the image fails. Device memory needs a context whose only encoder is on that
 * CUDA device or in that OpenCL context, and must be complete: the library waits for none of the
 * caller's streams or queues. An OpenCL object is a buffer that kernels may read: CL_MEM_READ_ONLY
 * serves, CL_MEM_WRITE_ONLY is refused.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples(
    velzo_j2k_enc_img* img, const void* samples, size_t samples_size,
    velzo_j2k_enc_samples_release_callback release_callback);
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples_cuda(
    velzo_j2k_enc_img* img, int32_t device_id, const void* samples, size_t samples_size,
    velzo_j2k_enc_samples_release_cuda_callback release_callback);
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples_opencl(
    velzo_j2k_enc_img* img, velzo_j2k_enc_cl_mem samples, size_t samples_size,
    velzo_j2k_enc_samples_release_opencl_callback release_callback);

/*
 * Called at most once, when the samples are first needed. It stores them and returns 0. Any other
 * result, no samples, or samples on the wrong device fail the image, and nothing is released.
 */
typedef int (*velzo_j2k_enc_samples_callback)(void* custom_data, size_t custom_data_size,
                                              void** samples, size_t* samples_size);
typedef int (*velzo_j2k_enc_samples_cuda_callback)(void* custom_data, size_t custom_data_size,
                                                   int32_t* device_id, void** samples,
                                                   size_t* samples_size);
typedef int (*velzo_j2k_enc_samples_opencl_callback)(void* custom_data, size_t custom_data_size,
                                                     velzo_j2k_enc_cl_mem* samples,
                                                     size_t* samples_size);

VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples_callback(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_callback callback,
    velzo_j2k_enc_samples_release_callback release_callback);
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples_callback_cuda(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_cuda_callback callback,
    velzo_j2k_enc_samples_release_cuda_callback release_callback);
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_samples_callback_opencl(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_opencl_callback callback,
    velzo_j2k_enc_samples_release_opencl_callback release_callback);

/*
 * Lends the caller a buffer of the context to fill, page-locked if the context has a device. It is
 * valid until velzo_j2k_enc_img_encode(), or until this is called again with a greater size; if
 * that call fails, the image is left without the buffer.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_get_samples_buffer(velzo_j2k_enc_img* img,
                                                           size_t samples_buffer_size,
                                                           void** samples_buffer);

/*
 * Writes the codestream into the caller's buffer instead of one of the library's. It must stay
 * valid until the image is finished. If it is too small the image fails.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_cstream_buffer(velzo_j2k_enc_img* img,
                                                           void* cstream_buffer,
                                                           size_t cstream_buffer_size);

/*
 * Called once the codestream is complete. It stores a host buffer of at least `cstream_size` bytes,
 * which receives a copy before the image is finished; if it stores none, the image fails.
 */
typedef void (*velzo_j2k_enc_cstream_callback)(void* custom_data, size_t custom_data_size,
                                               void** cstream_buffer, size_t cstream_size);

VELZO_J2K_ENC_API int velzo_j2k_enc_img_set_cstream_callback(
    velzo_j2k_enc_img* img, velzo_j2k_enc_cstream_callback callback);

/*
 * Validates `cfg` and queues the image with the settings as they are now; `cfg` may then be changed
 * or destroyed. It never waits for room. Trouble with the input or the output shows later, as the
 * image's status. If the call fails the image is as it was.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_encode(velzo_j2k_enc_img* img, velzo_j2k_enc_cfg* cfg);

/* Any other status is the error code of a failed image. */
enum { VELZO_J2K_ENC_IMG_STATUS_DONE = 0, VELZO_J2K_ENC_IMG_STATUS_UNFINISHED = 1 };

/*
 * With `blocking` 1 it waits until the image is finished; nobody may destroy it meanwhile. Inside
 * callbacks such a wait may be refused or ended by a stop, as the context's section says. For an
 * image never passed to encode it fails at once with VELZO_J2K_ENC_ERROR_INVALID_STATE.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_get_status(velzo_j2k_enc_img* img, uint32_t blocking,
                                                   int* img_status);

/* Why a failed image failed. The text lives as long as the image. */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_get_error(velzo_j2k_enc_img* img, const char** error);

/*
 * The codestream of an image that is done: in the caller's buffer if one was set, else in memory
 * that lives as long as the image. `cstream` may be NULL.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_get_cstream(velzo_j2k_enc_img* img, void** cstream,
                                                    size_t* cstream_size);

/*
 * As for a context: see velzo_j2k_enc_ctx_allocate_custom_data(). From velzo_j2k_enc_img_encode()
 * until the image is finished its callbacks may hold the block, so another size then fails with
 * VELZO_J2K_ENC_ERROR_INVALID_STATE and leaves the block as it was; the same size still returns it.
 */
VELZO_J2K_ENC_API int velzo_j2k_enc_img_allocate_custom_data(velzo_j2k_enc_img* img,
                                                             size_t custom_data_size,
                                                             void** custom_data);
VELZO_J2K_ENC_API int velzo_j2k_enc_img_get_custom_data(velzo_j2k_enc_img* img, void** custom_data,
                                                        size_t* size);

/* ---- CUDA devices --------------------------------------------------------------------------- */

/*
 * The CUDA runtime is part of the library, which needs a driver only for these queries and for CUDA
 * encoders. Without a usable one, or in a build without VELZO_J2K_ENC_BACKEND_CUDA, the queries
 * fail with VELZO_J2K_ENC_ERROR_SYSTEM. Any thread may call them; a failure leaves the record
 * alone.
 *
 * A CUDA encoder codes blocks that are 16, 32 or 64 on each side, 32 x 128 or 128 x 32. An image
 * that reaches it with another size fails with VELZO_J2K_ENC_ERROR_UNSUPPORTED_SIZE.
 */

typedef struct velzo_j2k_enc_cuda_info {
  int32_t driver_version; /* 1000 x major + 10 x minor, like the next. */
  int32_t runtime_version;
  int32_t device_count; /* Supported or not. */
} velzo_j2k_enc_cuda_info;

enum { VELZO_J2K_ENC_CUDA_NAME_SIZE = 256 };

typedef struct velzo_j2k_enc_cuda_device_info {
  int32_t device_id;
  char name[VELZO_J2K_ENC_CUDA_NAME_SIZE]; /* Terminated. */
  int32_t major;                           /* The compute capability. */
  int32_t minor;
  int32_t supported;          /* 1 if the library carries code that the device can run, else 0. */
  uint64_t total_memory_size; /* In bytes. */
  int32_t clock_rate;         /* In kHz. */
  int32_t multiprocessor_count;
} velzo_j2k_enc_cuda_device_info;

VELZO_J2K_ENC_API int velzo_j2k_enc_cuda_get_info(velzo_j2k_enc_cuda_info* info);

/* Devices are numbered from 0, as the CUDA runtime numbers them. */
VELZO_J2K_ENC_API int velzo_j2k_enc_cuda_get_device_info(int device,
                                                         velzo_j2k_enc_cuda_device_info* info);

/* ---- OpenCL devices ------------------------------------------------------------------------- */

/*
 * The library looks for the system's OpenCL library (libOpenCL.so.1) when it is loaded. Without one
 * there are no platforms. One that does not offer OpenCL 1.2 ends the process, with a message on
 * standard error.
 *
 * Platforms and the devices of each are numbered from 0. A number past the last fails with
 * VELZO_J2K_ENC_ERROR_SYSTEM. A query that fails part of the way may have filled some fields.
 */

/* Texts are terminated, and cut to fit. */
enum { VELZO_J2K_ENC_OPENCL_TEXT_SIZE = 255 };

typedef struct velzo_j2k_enc_opencl_platform_info {
  velzo_j2k_enc_cl_platform_id id;
  char name[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  char version[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  char vendor[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  char profile[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  int32_t device_count; /* Of any type, supported or not. */
} velzo_j2k_enc_opencl_platform_info;

typedef struct velzo_j2k_enc_opencl_device_info {
  velzo_j2k_enc_cl_platform_id platform_id;
  velzo_j2k_enc_cl_device_id device_id;
  char name[VELZO_J2K_ENC_OPENCL_TEXT_SIZE]; /* After the board's name, if the driver tells it. */
  char version[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  char driver_version[VELZO_J2K_ENC_OPENCL_TEXT_SIZE]; /* With a note if it is known to be too old.
                                                        */
  char vendor[VELZO_J2K_ENC_OPENCL_TEXT_SIZE];
  uint32_t supported;          /* 1 if the device is available and a context can use it, else 0. */
  uint64_t global_memory_size; /* In bytes. */
  uint32_t clock_rate;         /* In kHz. */
  uint32_t compute_unit_count;
} velzo_j2k_enc_opencl_device_info;

VELZO_J2K_ENC_API int velzo_j2k_enc_opencl_get_platform_count(int* platform_count);

/* Fails for a platform that has no device. */
VELZO_J2K_ENC_API int velzo_j2k_enc_opencl_get_platform_info(
    int platform, velzo_j2k_enc_opencl_platform_info* info);

/* The handles in the record are those that velzo_j2k_enc_ctx_cfg_add_opencl_device() takes. */
VELZO_J2K_ENC_API int velzo_j2k_enc_opencl_get_device_info(int platform, int device,
                                                           velzo_j2k_enc_opencl_device_info* info);

#ifdef __cplusplus
}
#endif

#endif /* VELZO_J2K_ENC_H */
