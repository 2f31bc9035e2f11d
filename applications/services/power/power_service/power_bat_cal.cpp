// Loading a factory calibration file through the storage service.
#include <stdlib.h>
#include <string.h>

#include "applications/services/power/power_service/power_soc.h"
#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"

#define TAG "PowerSoc"

static_assert(sizeof(PowerBatCalHeader) == 16, "the file's header is 16 bytes");

namespace {

constexpr char kSignature[] = "pwcalib";
constexpr uint8_t kVersion = 0;
constexpr uint16_t kMinPercentPoints = 4;

// Checks the header, the table shape and the file size before reading the curves, and returns NULL
// at the first failure. The file object stays the caller's on both outcomes. On success the result
// is a heap record with its own heap block of curves, to be released with
// power_bat_calibration_free.
PowerBatCalibration* load(File* file, const char* path) {
    if (!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Failed to open file: %s", path);
        return NULL;
    }
    PowerBatCalHeader header;
    if (storage_file_read(file, &header, sizeof(header)) != sizeof(header)) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Incomplete header: %s", path);
        return NULL;
    }
    if (memcmp(header.signature, kSignature, sizeof(header.signature)) != 0) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Signature mismatch: %s", path);
        return NULL;
    }
    if (header.version != kVersion) {
        mavo_log_print_format(MavoLogLevelError, TAG,
                              "Unsupported version: %s declares %hhu, we only support %d", path,
                              header.version, kVersion);
        return NULL;
    }
    // The estimator needs the two end points on each side and at least one bucket.
    if (header.percent_points < kMinPercentPoints || header.current_points < 1) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Unusable table shape: %s", path);
        return NULL;
    }
    // Each current bucket takes percent_points + 4 bytes, so 20 points and 10 buckets need 240
    // bytes. Widening the first factor makes the multiplication 64-bit.
    uint64_t size = (uint64_t)(header.percent_points + 4u) * header.current_points;
    // The header's counts come from the file: a file that cannot hold what they declare is refused before
    // anything is allocated for it, since running out of heap is fatal.
    if (storage_file_size(file) - sizeof(header) < size) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Incomplete curves: %s", path);
        return NULL;
    }
    uint8_t* curves = (uint8_t*)malloc((size_t)size);
    if (storage_file_read(file, curves, (size_t)size) != size) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Incomplete curves: %s", path);
        free(curves);
        return NULL;
    }
    int16_t current_range = (int16_t)header.current_range;
    // The range covers both signs, hence the factor 2: 1000 mA with 10 buckets prints a step of
    // 200 mA, and 20 percent points print 5 %. The shape check above keeps both divisors above
    // zero.
    mavo_log_print_format(
        MavoLogLevelInfo, TAG, "Loaded cal: -%hdmA<=I<=%hdmA, Istep=%hdmA, %%step=%hd%%, tol=+/-%hd%%",
        current_range, current_range, (int16_t)(2 * header.current_range / header.current_points),
        (int16_t)(100 / header.percent_points), (int16_t)header.tolerance);
    PowerBatCalibration* cal = (PowerBatCalibration*)malloc(sizeof(PowerBatCalibration));
    cal->curves = curves;
    cal->percent_points = header.percent_points;
    cal->current_points = header.current_points;
    cal->current_range = header.current_range;
    cal->tolerance = header.tolerance;
    // Tells power_bat_calibration_free that the record and its curves came from malloc; with true
    // it frees neither.
    cal->is_in_flash = false;
    return cal;
}

} // namespace

PowerBatCalibration* power_load_bat_calibration(const char* path) {
    mavo_check(path);
    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    PowerBatCalibration* cal = load(file, path);
    // Reached whether or not the load succeeded, and done before the storage record behind the
    // file is closed.
    storage_file_free(file);
    mavo_record_close(RECORD_STORAGE);
    return cal;
}

void power_bat_calibration_free(PowerBatCalibration* cal) {
    mavo_check(cal);
    if (cal->is_in_flash) {
        return;
    }
    // The curves go first, because their pointer is stored in cal.
    free((void*)cal->curves);
    free(cal);
}
