/*
 * Keeps a list of image decoders and finds the one for a source by offering it to each info
 * callback in turn, newest first. The info query and the open share their first steps: the source
 * is classified, a file is opened, and a decoder is picked. The query then closes the file at
 * once, while a successful open leaves the file and decoder in the descriptor until
 * lv_image_decoder_close. A new decoder takes part only once its info callback is set.
 */
#include "platform/toolkit/image/lv_image_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Decoders newest first, each in a node of its own so the record stays the caller's lv_image_decoder_t.
struct DecoderNode {
    lv_image_decoder_t decoder; // first, so a decoder pointer is its node's
    DecoderNode* next;
};

DecoderNode* decoders;

// Prepares dsc for src: its type and, for a file, the open file.
lv_result_t source_open(lv_image_decoder_dsc_t* dsc, const void* src) {
    // Zeroing also leaves the file's driver null, which is how source_close tells that there is no
    // file to close.
    memset(dsc, 0, sizeof(*dsc));
    dsc->src = src;
    dsc->src_type = lv_image_src_get_type(src);
    if (dsc->src_type == LV_IMAGE_SRC_UNKNOWN) {
        return LV_RESULT_INVALID;
    }
    if (dsc->src_type == LV_IMAGE_SRC_FILE &&
        lv_fs_open(&dsc->file, (const char*)src, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

void source_close(lv_image_decoder_dsc_t* dsc) {
    if (dsc->file.drv != nullptr) {
        lv_fs_close(&dsc->file);
    }
}

// The first decoder, newest first, that reads the source's header into *header.
lv_image_decoder_t* decoder_for(lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    for (DecoderNode* node = decoders; node != nullptr; node = node->next) {
        lv_image_decoder_t* decoder = &node->decoder;
        if (decoder->info_cb == nullptr) {
            continue;
        }
        if (dsc->src_type == LV_IMAGE_SRC_FILE) {
            // A decoder that refused the file may have read from it, so each one gets it rewound.
            lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
        }
        // Clears what a refusing decoder may have filled in before the next one is asked.
        memset(header, 0, sizeof(*header));
        if (decoder->info_cb(decoder, dsc, header) == LV_RESULT_OK) {
            return decoder;
        }
    }
    return nullptr;
}

} // namespace

lv_image_decoder_t* lv_image_decoder_create(void) {
    DecoderNode* node = (DecoderNode*)calloc(1, sizeof(DecoderNode));
    node->next = decoders;
    decoders = node;
    return &node->decoder;
}

void lv_image_decoder_delete(lv_image_decoder_t* decoder) {
    // link is the pointer that leads to the node, so removing the head needs no special case; a
    // decoder not in the list changes nothing.
    for (DecoderNode** link = &decoders; *link != nullptr; link = &(*link)->next) {
        if (&(*link)->decoder == decoder) {
            DecoderNode* node = *link;
            *link = node->next;
            free(node);
            return;
        }
    }
}

void lv_image_decoder_deinit(void) {
    while (decoders != nullptr) {
        // Deleting unlinks the head, which moves the list on and ends the loop.
        lv_image_decoder_delete(&decoders->decoder);
    }
}

// Null starts the walk at the newest decoder, and a null result ends it.
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder) {
    if (decoder == nullptr) {
        return decoders != nullptr ? &decoders->decoder : nullptr;
    }
    // The cast holds only for pointers from lv_image_decoder_create, whose decoder is the first
    // member of its node.
    DecoderNode* next = ((DecoderNode*)decoder)->next;
    return next != nullptr ? &next->decoder : nullptr;
}

void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb) {
    decoder->info_cb = info_cb;
}

void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb) {
    decoder->open_cb = open_cb;
}

void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb) {
    decoder->close_cb = close_cb;
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    lv_image_decoder_dsc_t dsc;
    if (source_open(&dsc, src) != LV_RESULT_OK) {
        return LV_RESULT_INVALID;
    }
    lv_image_decoder_t* decoder = decoder_for(&dsc, header);
    // Only the file is closed; src_type stays readable for the test below.
    source_close(&dsc);
    if (decoder == nullptr && dsc.src_type == LV_IMAGE_SRC_VARIABLE) {
        // Without a decoder for it, an image in memory is drawn as it stands.
        *header = ((const lv_image_dsc_t*)src)->header;
        return LV_RESULT_OK;
    }
    return decoder != nullptr ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src,
                                  const lv_image_decoder_args_t* args) {
    if (source_open(dsc, src) != LV_RESULT_OK) {
        return LV_RESULT_INVALID;
    }
    if (args != nullptr) {
        dsc->args = *args;
    }
    // The decoder that claims the source by its header opens it; no other is tried after it fails.
    lv_image_decoder_t* decoder = decoder_for(dsc, &dsc->header);
    // Unlike the info query, this has no fallback for images in memory: one that no decoder claims
    // is refused.
    if (decoder == nullptr || decoder->open_cb == nullptr) {
        source_close(dsc);
        return LV_RESULT_INVALID;
    }
    dsc->decoder = decoder;
    if (dsc->src_type == LV_IMAGE_SRC_FILE) {
        // The info callback may have moved the position while reading the header.
        lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
    }
    // Success takes a decoded image as well as an OK result. On failure close_cb runs even if
    // open_cb itself failed, so it must cope with a partly prepared descriptor.
    if (decoder->open_cb(decoder, dsc) != LV_RESULT_OK || dsc->decoded == nullptr) {
        if (decoder->close_cb != nullptr) {
            decoder->close_cb(decoder, dsc);
        }
        source_close(dsc);
        dsc->decoded = nullptr;
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

// The decoder's callback runs while the file is still open, as it may need it. Afterwards the
// pointers and the file record are cleared, so a second close does nothing.
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc) {
    if (dsc->decoder != nullptr && dsc->decoder->close_cb != nullptr) {
        dsc->decoder->close_cb(dsc->decoder, dsc);
    }
    source_close(dsc);
    dsc->decoder = nullptr;
    dsc->decoded = nullptr;
}
