#pragma once
// Command line of vantrel-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/usart/usart_instances.h"

namespace vsim {

// A serial line whose words go into a capture file.
struct UartCapture {
    vstm32::UsartId port;
    std::string port_name; // as the capture's heading names it
    std::string file;
};

struct SimOptions {
    std::string flash_file;
    std::optional<unsigned> flash_erase_error_page;
    double until_seconds = 0; // 0: no limit
    uint64_t seed = 1;
    bool realtime = false;
    unsigned host_delay_ms = 0; // with realtime: wall time the host adds to every 10 ms of virtual time
    bool debugger = false;
    bool nvm_debug = false;
    bool strict = false;
    std::string log_file;      // a copy of the device log
    std::string report_file;   // a JSON summary of the run
    std::string report_page;   // the same as a page for a browser
    bool no_color = false;     // the device log without colour codes and carriage returns
    bool progress_all = false; // a progress line for every report, not only each stage change and 10 %
    // The SD card: a raw image, written in place; no file, no card in the slot.
    std::string card_file;
    vdev::CardKind card_kind = vdev::CardKind::SdHighCapacity;
    std::optional<uint64_t> card_read_error_block;
    std::optional<uint64_t> card_write_error_block;
    std::optional<uint64_t> card_crc_error_at_transfer;
    std::optional<double> card_remove_at_seconds;
    std::optional<uint32_t> card_power_cut_after_writes;
    // The supply fails at a virtual time, or as the flash operation after N erases and programmings starts.
    std::optional<double> power_cut_at_seconds;
    std::optional<uint64_t> power_cut_after_flash_ops;
    // Power: the battery behind the charger, a plain 5 V input, the USB PD source plugged in at start (a
    // profile name of the source model; "none" leaves the port empty).
    bool battery_present = true;
    bool vbus_on = false;
    std::string pd_source = "none";
    // The co-processor: its bootloader's behaviour, and a folder for the images it received (none: kept).
    vdev::CoprocessorOptions coprocessor;
    std::string coproc_out_dir;
    // Pictures of the back panel: the folder (none: not written) and the size of a pixel in them.
    std::string frames_dir;
    unsigned frames_scale = 1;
    std::vector<UartCapture> uart_captures;
};

struct ParsedOptions {
    std::optional<SimOptions> options; // empty: print `message` and exit with `exit_code`
    std::string message;
    int exit_code = 0;
};

ParsedOptions parse_sim_options(const std::vector<std::string>& arguments);
// The --help text, made from the same table as the parser.
const std::string& sim_help();

} // namespace vsim
