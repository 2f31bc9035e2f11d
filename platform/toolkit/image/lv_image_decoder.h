#pragma once

// Image decoders: a source (a descriptor in memory or a file path) is handed to each registered decoder
// in turn, newest first, until one reads its header; the same decoder then opens it into a draw buffer.

#include "platform/toolkit/draw/lv_draw_buf.h"
#include "platform/toolkit/fs/lv_fs.h"
#include "platform/toolkit/image/lv_image_dsc.h"
#include "platform/toolkit/misc/lv_types.h"

#include <cstdint>

struct lv_image_decoder_t;
struct lv_image_decoder_dsc_t;

typedef struct {
    bool stride_auto; // a decoder may choose the stride of what it produces
} lv_image_decoder_args_t;

// Fills header for dsc->src; a file source is open in dsc->file at position 0.
typedef lv_result_t (*lv_image_decoder_info_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                                 lv_image_header_t* header);
// Sets dsc->decoded (and dsc->header); a file source is open in dsc->file.
typedef lv_result_t (*lv_image_decoder_open_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
// Frees what open made.
typedef void (*lv_image_decoder_close_f_t)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

struct lv_image_decoder_t {
    lv_image_decoder_info_f_t info_cb;
    lv_image_decoder_open_f_t open_cb;
    lv_image_decoder_close_f_t close_cb;
    const char* name;
    void* user_data;
};

struct lv_image_decoder_dsc_t {
    lv_image_decoder_t* decoder;
    lv_image_decoder_args_t args;
    const void* src;
    lv_image_src_t src_type;
    lv_fs_file_t file; // the open file of a file source
    lv_image_header_t header;
    // The pixels in the binary image layout (palette first if indexed), data_size covering them all: the
    // renderer draws nothing from a buffer shorter than its header says.
    const lv_draw_buf_t* decoded;
    const char* error_msg; // why open failed, when a decoder says
    void* user_data;       // the decoder's own
};

// Adds an empty decoder (asked first from now on) and returns it for its callbacks to be set.
lv_image_decoder_t* lv_image_decoder_create(void);
void lv_image_decoder_delete(lv_image_decoder_t* decoder);
// Decoders from the newest to the oldest: null gives the first, the last gives null.
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder);
void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb);
void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb);
void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb);

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);
// On success the caller draws from dsc->decoded and then calls lv_image_decoder_close. On failure nothing
// is left open, and dsc->decoder names the decoder that claimed the source but could not open it (null
// when none claimed it).
lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src,
                                  const lv_image_decoder_args_t* args);
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc);
// Deletes every decoder.
void lv_image_decoder_deinit(void);

// Registers the binary image decoder ("BIN"); the toolkit's init calls it. A program links one definition:
// the system's decoder in the image, vantrel_toolkit_no_bin_decoder in host programs without the system.
void lv_bin_decoder_init(void);
