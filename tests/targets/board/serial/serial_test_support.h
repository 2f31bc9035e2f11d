#pragma once
// A board whose USART2 is wired to an outside device port, and a runner for test bodies on the runtime.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/serial_wire.h"
#include "platform/stm32u5/usart/usart.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace serial_test {

struct SerialBoard {
    explicit SerialBoard(uint32_t device_rate) : device(board.machine().clock(), device_rate) {
        device.on_frame = [this](const vstm32::ReceivedFrame& frame) {
            received.push_back(char(frame.word));
        };
    }
    // Runs body on a kernel task with the runtime started and the image's vector table in use (the board's
    // interrupt layer installs its handlers there).
    vstm32::RunResult run(const std::function<void()>& body) {
        return board.run_kernel_test([&] {
            mavo_hal_os_init();
            thread_test::start_runtime(log);
            body();
            mavo_delay_ms(10); // the wire carries what is still queued
        });
    }
    vstm32::Usart& usart2() { return board.usart(vstm32::UsartId::Usart2); }

    vtest::VirtualBoard board;
    vstm32::SerialDevicePort device;
    vstm32::SerialWire wire{board.usart(vstm32::UsartId::Usart2), device};
    std::string received; // what the device got
    std::string log;      // what the log handlers got
};

} // namespace serial_test
