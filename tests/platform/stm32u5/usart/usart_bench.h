/*
 * Gives the USART tests a complete link: registers on one side, a device with its own baud rate on
 * the other. A test calls start(), sends from either end, waits, then compares drain() or
 * device_text() with what was sent. Frames reaching the device and the machine's reports collect
 * in vectors for the life of the bench.
 */
#pragma once
// A USART on the bus, wired to an outside device port, driven by register accesses outside a run; virtual
// time moves only when a test lets it.

#include <string>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/serial_wire.h"
#include "platform/stm32u5/usart/usart.h"

namespace vstm32::testing {

constexpr uint32_t bit(unsigned n) {
    return 1u << n;
}
constexpr uint32_t kBrr115200 = 1389; // 160 MHz / 115200, rounded

struct UsartBench {
    explicit UsartBench(uint32_t device_rate, UsartId id = UsartId::Usart2)
        : usart(machine, usart_instance(id)), device(machine.clock(), device_rate) {
        machine.bus().attach(usart, usart.instance().base, Usart::kSize);
        // These callbacks hold the bench's own address, so a bench must stay where it was built.
        device.on_frame = [this](const ReceivedFrame& frame) { device_frames.push_back(frame); };
        machine.report = [this](const std::string& line) { reports.push_back(line); };
    }
    uint32_t read(uint32_t offset) { return bus_read32(usart.instance().base + offset); }
    void write(uint32_t offset, uint32_t value) { bus_write32(usart.instance().base + offset, value); }
    // 8N1 by default, FIFO mode on, transmitter and receiver on.
    void start(uint32_t brr, uint32_t cr1_extra = bit(Usart::Cr1Fifoen), uint32_t cr2 = 0) {
        // Rate and format go in while UE is still clear, since the hardware accepts them only
        // then.
        write(Usart::Brr, brr);
        write(Usart::Cr2, cr2);
        // The caller's bits replace the FIFO default: passing only an interrupt enable turns FIFO
        // mode off.
        uint32_t cr1 = cr1_extra | bit(Usart::Cr1Te) | bit(Usart::Cr1Re);
        write(Usart::Cr1, cr1);
        write(Usart::Cr1, cr1 | bit(Usart::Cr1Ue));
    }
    void wait(Picoseconds duration) { machine.clock().advance_to(machine.clock().now() + duration); }
    void wait_ms(unsigned ms) { wait(ms * kPicosPerMilli); }
    std::vector<uint16_t> drain() {
        std::vector<uint16_t> words;
        // Each RDR read removes one word, so the loop ends when the receiver is empty. No virtual
        // time passes.
        while (read(Usart::Isr) & bit(Usart::IsrRxne))
            words.push_back(static_cast<uint16_t>(read(Usart::Rdr)));
        return words;
    }
    std::string device_text() const {
        std::string text;
        for (const ReceivedFrame& frame : device_frames)
            text.push_back(static_cast<char>(frame.word));
        return text;
    }

    // Order matters: the USART and the device are built from the machine, and the wire from both.
    Machine machine;
    Usart usart;
    SerialDevicePort device;
    SerialWire wire{usart, device};
    std::vector<ReceivedFrame> device_frames;
    std::vector<std::string> reports;
};

inline std::string text_of(const std::vector<uint16_t>& words) {
    return std::string(words.begin(), words.end());
}

} // namespace vstm32::testing
