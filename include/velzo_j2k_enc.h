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
 * Sets the level and the destination of all log lines; a NULL callback silences the library. Once
 * it returns, the previous callback is neither running nor called again.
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

/* ---- Context configuration ------------------------------------------------------------------ */

/* ---- Context -------------------------------------------------------------------------------- */

/* ---- Image ---------------------------------------------------------------------------------- */

/* ---- CUDA devices --------------------------------------------------------------------------- */

/* ---- OpenCL devices ------------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* VELZO_J2K_ENC_H */
