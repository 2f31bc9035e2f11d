#pragma once
// DfuSe firmware images: whole-file CRC, prefix and suffix checks, and a walk over targets and elements that
// hands the data to a per-page task in flash-page-sized blocks.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((packed)) {
    char szSignature[5];
    uint8_t bVersion;
    uint32_t DFUImageSize;
    uint8_t bTargets;
} DfuPrefix;

typedef struct __attribute__((packed)) {
    char szSignature[6];
    uint8_t bAlternateSetting;
    uint8_t bTargetNamed;
    uint8_t padding[3];
    char szTargetName[255];
    uint32_t dwTargetSize;
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct __attribute__((packed)) {
    uint32_t dwElementAddress;
    uint32_t dwElementSize;
} ImageElementHeader;

typedef struct __attribute__((packed)) {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU;
    uint8_t ucDfuSignature_U;
    uint8_t ucDfuSignature_F;
    uint8_t ucDfuSignature_D;
    uint8_t bLength;
    uint32_t dwCRC;
} DfuSuffix;

typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

typedef enum {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

// One flash page's worth of data (or an element's tail); false stops the element.
typedef bool (*DfuPageTaskCb)(uint8_t page_index, const uint8_t* data, uint16_t size);
typedef void (*DfuPageTaskProgressCb)(uint8_t progress, void* context);
typedef bool (*DfuAddressValidationCb)(uint32_t address);

typedef struct {
    DfuPageTaskCb task_cb;
    DfuPageTaskProgressCb progress_cb; // percentage within the current element
    DfuAddressValidationCb address_cb; // may be null
    void* context;                     // for progress_cb
} DfuUpdateTask;

// True when the CRC-32 of the whole file, suffix included, is 0xFFFFFFFF: the suffix holds the DFU CRC.
bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context);
// The number of targets of a valid file whose suffix carries the reference identity; 0 otherwise.
uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params);
// Runs the task over every element of the first n_targets targets; false at the first failed element.
bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);

#ifdef __cplusplus
}
#endif
