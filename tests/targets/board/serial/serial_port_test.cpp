// The port driver on the virtual board: divider, frame format, pins, polled transmission with its time
// limit, transmission from the interrupt, interrupt reception, automatic baud detection and the fatal checks.
#include <gtest/gtest.h>

#include "lib/runtime/common/status.h"
#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/regs/usart.h"
#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/usart.h"
#include "targets/board/clock/clock.h"
#include "targets/board/serial/serial.h"
#include "tests/targets/board/serial/serial_test_support.h"

namespace {

using serial_test::SerialBoard;
using vstm32::RunEnd;
using vstm32::Usart;

// Built by hand, not acquired from the control service, because these tests call the driver
// directly. The tests share it, and each opens the port afresh on a new SerialBoard.
MavoHalSerialHandle usart2 = {MavoHalSerialIdUsart2, true};

// The divider is rounded to the nearest integer and the rate read back is cut to an integer. For
// 9600, 160000000 / 9600 = 16666.7 gives 16667, and 160000000 / 16667 = 9599.8 reads back as 9599.
TEST(SerialPort, DividerPrescalerAndOversamplingForEachRate) {
    struct Case {
        uint32_t rate;
        // The register code, not the divisor: code 5 divides by 10 and code 11 by 256. At 300 baud
        // the kernel clock becomes 16 MHz, and 16000000 / 300 gives 53333, which fits the 16-bit
        // BRR.
        uint32_t presc;
        // With oversampling by 8 the low four bits of USARTDIV are stored shifted right by one.
        // 320 MHz / 12000000 rounds to 27 (0x1B), whose low digit 0xB becomes 5, hence 0x15.
        uint32_t brr;
        // Needed once 160 MHz / rate falls below 16, the smallest divider for oversampling by 16;
        // 12000000 baud would need about 13.
        bool over8;
        // What the stored divider really yields: 0x15 stands for 26, not 27, and 320 MHz / 26 is
        // 12307692.
        uint32_t actual;
    } cases[] = {
        {115200, 0, 1389, false, 115190}, // 160 MHz / 1389, a little below 115200
        {921600, 0, 174, false, 919540},     {9600, 0, 16667, false, 9599},
        {300, 5, 53333, false, 300},         // v = 8: prescaler 10
        {10, 11, 62500, false, 10},          // v = 244: prescaler 256
        {12000000, 0, 0x15, true, 12307692}, // USARTDIV 27 loses its low bit in BRR
        {20000000, 0, 0x10, true, 20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SerialBoard s(115200);
        uint32_t actual = 0;
        auto result = s.run([&] {
            mavo_hal_serial_init(&usart2, c.rate);
            actual = mavo_hal_serial_get_baud_rate(&usart2);
        });
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
        EXPECT_EQ(s.usart2().reg(Usart::Presc), c.presc);
        EXPECT_EQ(s.usart2().reg(Usart::Brr), c.brr);
        EXPECT_EQ((s.usart2().reg(Usart::Cr1) >> Usart::Cr1Over8) & 1u, c.over8 ? 1u : 0u);
        EXPECT_EQ(actual, c.actual);
        // The block itself runs at the rate the driver computes back.
        EXPECT_NEAR(s.usart2().rate(), c.actual, c.actual / 1000 + 1);
    }
}

TEST(SerialPort, InitLeavesAnEnabledFifoPortAt8N1WithItsPinsOnTheAlternateFunction) {
    SerialBoard s(115200);
    bool enabled = false;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        enabled = mavo_hal_serial_is_enabled(&usart2);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_TRUE(enabled);
    uint32_t cr1 = s.usart2().reg(Usart::Cr1);
    // Masks the four enable bits and compares them together, so one missing bit fails the check
    // while other CR1 bits may have any value.
    EXPECT_EQ(cr1 &
                  (regs::usart::kCr1Ue | regs::usart::kCr1Te | regs::usart::kCr1Re | regs::usart::kCr1Fifoen),
              regs::usart::kCr1Ue | regs::usart::kCr1Te | regs::usart::kCr1Re | regs::usart::kCr1Fifoen);
    vstm32::FrameFormat format = s.usart2().format();
    EXPECT_EQ(format.word_bits, 8u);
    EXPECT_EQ(format.parity, vstm32::Parity::None);
    // Counted in half bits, so 2 means one stop bit.
    EXPECT_EQ(format.stop_half_bits, 2u);
    // PA2 and PA3 in alternate function 7.
    const uint32_t gpioa = 0x42020000;
    // The mode register has two bits per pin, so PA2 and PA3 lie in bits 4 to 7; 0xA is binary 10
    // twice, alternate function mode for both.
    EXPECT_EQ(s.board.machine().bus_read(gpioa + 0x00, 4) >> 4 & 0xFu, 0xAu);
    // The alternate function register has four bits per pin, which puts PA2 and PA3 in bits 8 to
    // 15.
    EXPECT_EQ(s.board.machine().bus_read(gpioa + 0x20, 4) >> 8 & 0xFFu, 0x77u);
}

TEST(SerialPort, TransmitReachesADeviceAtTheSameRateOnly) {
    for (uint32_t device_rate : {115200u, 57600u}) {
        SCOPED_TRACE(device_rate);
        SerialBoard s(device_rate);
        size_t sent = 0;
        auto result = s.run([&] {
            mavo_hal_serial_init(&usart2, 115200);
            const char text[] = "Leader sent: U";
            // The length leaves out the terminating NUL, which makes 14 bytes.
            sent = mavo_hal_serial_tx(&usart2, reinterpret_cast<const uint8_t*>(text), sizeof text - 1,
                                      MavoWaitForever);
            // The transmit call returns once the FIFO has taken the last byte, not once it has
            // left. The delay lets the remaining frames reach the device; all 14 take about 1.2 ms
            // at 115200.
            mavo_delay_ms(5);
        });
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
        EXPECT_EQ(sent, 14u);
        if (device_rate == 115200)
            EXPECT_EQ(s.received, "Leader sent: U");
        else
            EXPECT_NE(s.received, "Leader sent: U");
    }
}

TEST(SerialPort, TransmitWithATimeLimitOnABlockedTransmitterReturnsShort) {
    SerialBoard s(115200);
    size_t sent = 0;
    uint64_t elapsed_ms = 0;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        // With the transmitter off nothing drains the FIFO, so the 32-byte send below must run
        // into its limit.
        mavo_hal_serial_set_transfer_direction(&usart2, MavoHalSerialDirectionRx); // transmitter off
        uint8_t data[32] = {};
        uint32_t start = mavo_get_tick();
        // The return value counts bytes accepted by the FIFO, not bytes sent on the line: here 8,
        // though none has gone out.
        sent = mavo_hal_serial_tx(&usart2, data, sizeof data, 1);
        elapsed_ms = mavo_get_tick() - start;
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_EQ(sent, 8u); // what the FIFO takes
    EXPECT_GE(elapsed_ms, 1u);
    // The tick counts whole milliseconds, so a 1 ms limit that straddles tick boundaries can read
    // as 2.
    EXPECT_LE(elapsed_ms, 2u);
}

// Filled by the callback during the run and read by the test after it. Events are ORed together,
// so they tell which kinds occurred, not how often or in what order.
struct Reception {
    std::string bytes;
    uint32_t events = 0;
};

void collect(MavoHalSerialHandle* handle, MavoHalSerialRxEvent event, void* context) {
    auto* reception = static_cast<Reception*>(context);
    reception->events |= event;
    // Reads until nothing is left, because one callback can stand for several waiting bytes.
    while (mavo_hal_serial_rx_available(handle))
        reception->bytes.push_back(static_cast<char>(mavo_hal_serial_rx(handle)));
}

TEST(SerialPort, ReceptionCallsBackFromTheInterruptWithDataAndErrorEvents) {
    struct Case {
        const char* what;
        uint32_t device_rate;
        bool report_errors;
        uint32_t events;
    } cases[] = {
        {"clean line", 115200, true, MavoHalSerialRxEventData},
        {"wrong rate", 38400, true, MavoHalSerialRxEventData | MavoHalSerialRxEventFrameError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At 38400 each device bit lasts three receiver bit times, so the receiver can find a low
        // data bit where it expects a stop bit.
        SerialBoard s(c.device_rate);
        Reception reception;
        auto result = s.run([&] {
            mavo_hal_serial_init(&usart2, 115200);
            mavo_hal_serial_set_rx_callback(&usart2, collect, &reception);
            mavo_hal_serial_async_rx_start(&usart2, c.report_errors);
            s.device.send(std::string("Enter 'U'"));
            // Long enough for the slow case too: nine frames of ten bits at 38400 take about 2.3
            // ms.
            mavo_delay_ms(10);
            mavo_hal_serial_async_rx_stop(&usart2);
            // Sent after reception was stopped, so none of it may reach the callback.
            s.device.send(std::string("late"));
            mavo_delay_ms(10);
        });
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
        // Checks only that the expected events are among those seen, as a wrong rate may raise
        // others too; the clean line is held to an exact match below.
        EXPECT_EQ(reception.events & c.events, c.events);
        if (c.device_rate == 115200) {
            EXPECT_EQ(reception.bytes, "Enter 'U'");
            EXPECT_EQ(reception.events, c.events);
        }
        EXPECT_EQ(reception.bytes.find("late"), std::string::npos);
    }
}

// The interrupt feeds the transmitter while the caller goes on; the line carries the bytes back to back, a
// polled transmission after it waits its turn, and reception goes on meanwhile with no empty callbacks.
TEST(SerialPort, TransmissionFromTheInterruptRunsBesideTheCaller) {
    SerialBoard s(115200);
    Reception reception;
    size_t empty_callbacks = 0;
    std::string text(300, ' ');
    // A repeating alphabet makes a lost, doubled or swapped byte visible, and 300 bytes are far
    // more than the FIFO holds, so it has to be refilled many times.
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char>('a' + i % 26);
    size_t received_at_start = 0;
    vstm32::Picoseconds start = 0, waited = 0;
    auto result = s.run([&] {
        // The callback below has no captures, so it reaches the test's locals through these
        // statics. They are set again on every run, since the locals they point to die with the
        // test.
        static Reception* into;
        static size_t* empty;
        into = &reception;
        empty = &empty_callbacks;
        mavo_hal_serial_init(&usart2, 115200);
        mavo_hal_serial_set_rx_callback(
            &usart2,
            [](MavoHalSerialHandle* handle, MavoHalSerialRxEvent event, void*) {
                *empty += event == 0;
                collect(handle, event, into);
            },
            nullptr);
        // Has to come before tx_start, which is fatal unless interrupt reception is already
        // running on the port.
        mavo_hal_serial_async_rx_start(&usart2, true);
        start = s.board.now();
        mavo_hal_serial_tx_start(&usart2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Taken straight after the start call: nothing received yet shows that the call returned
        // before even one frame, about 87 microseconds, was over.
        received_at_start = s.received.size();
        // Arrives while the 300 bytes are still going out, so the interrupt has to serve both
        // directions.
        s.device.send(std::string("ACK"));
        // Returns when the last byte has gone into the FIFO, so up to eight bytes are still to be
        // sent at this point.
        mavo_hal_serial_tx_wait(&usart2);
        waited = s.board.now() - start;
        const uint8_t tail = '!';
        // Must queue behind the bytes still in the FIFO; overtaking them would put the "!" inside
        // the text.
        mavo_hal_serial_tx(&usart2, &tail, 1, MavoWaitForever);
        mavo_delay_ms(5);
        mavo_hal_serial_async_rx_stop(&usart2);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_EQ(received_at_start, 0u);
    EXPECT_EQ(s.received, text + "!");
    EXPECT_EQ(reception.bytes, "ACK");
    EXPECT_EQ(empty_callbacks, 0u);
    // All but the FIFO's eight bytes have left by then, with no gap between frames.
    vstm32::Picoseconds frame = 10 * vstm32::bit_time_of_rate(s.usart2().rate());
    // The expected wait is 300 - 8 = 292 frames, about 25 ms, and the bounds allow one frame
    // either way. A gap between frames would add up and break the upper bound.
    EXPECT_GE(waited, (text.size() - 9) * frame);
    EXPECT_LE(waited, (text.size() - 7) * frame);
}

TEST(SerialPort, Usart6ReceptionReachesItsHandlerThroughTheBoardsInterruptTable) {
    SerialBoard s(115200);
    MavoHalSerialHandle usart6 = {MavoHalSerialIdUsart6, true};
    Reception reception;
    auto result = s.run([&] {
        // The rate must match the log terminal on this port's pins; the 115200 given to
        // SerialBoard sets only the device on USART2.
        mavo_hal_serial_init(&usart6, 230400);
        mavo_hal_serial_set_rx_callback(&usart6, collect, &reception);
        mavo_hal_serial_async_rx_start(&usart6, true);
        s.board.log_terminal().send(std::string("typed"));
        mavo_delay_ms(5);
        mavo_hal_serial_async_rx_stop(&usart6);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_EQ(reception.bytes, "typed");
}

TEST(SerialPort, AutoBaudFindsTheDeviceRateFromItsU) {
    SerialBoard s(460800);
    bool ok = false;
    uint32_t rate = 0;
    uint64_t took_ms = 0;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        // Auto baud blocks its caller, so the device's byte is scheduled on the virtual clock to
        // arrive while the call is waiting.
        s.board.machine().clock().schedule_in(2 * vstm32::kPicosPerMilli,
                                              [&] { s.device.send(std::string("U")); });
        uint32_t start = mavo_get_tick();
        // 'U' is 0x55, whose bits alternate on the line, which is the pattern this mode measures.
        // The call returns as soon as the rate is found, long before the 13000 ms limit.
        ok = mavo_hal_serial_set_auto_baud_rate(&usart2, MavoHalSerialAutoBaudRateMode0x55Frame, 13000);
        took_ms = mavo_get_tick() - start;
        rate = mavo_hal_serial_get_baud_rate(&usart2);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_TRUE(ok);
    // 160000000 / 460800 is 347.2, so the measured divider is 347, and the rate read back is that
    // of the divider, not the device's nominal one.
    EXPECT_EQ(rate, 461095u); // 160 MHz / 347
    EXPECT_LT(took_ms, 5u);
}

TEST(SerialPort, AutoBaudWithoutAFrameAnswersTrueAtTheTimeLimit) {
    SerialBoard s(460800);
    bool ok = false;
    uint32_t rate = 0;
    uint64_t took_ms = 0;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        uint32_t start = mavo_get_tick();
        // No byte is sent here. The call still answers true when the limit passes, so true alone
        // does not tell a caller that a rate was measured.
        ok = mavo_hal_serial_set_auto_baud_rate(&usart2, MavoHalSerialAutoBaudRateMode0x55Frame, 50);
        took_ms = mavo_get_tick() - start;
        rate = mavo_hal_serial_get_baud_rate(&usart2);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_TRUE(ok);
    // The rate set by init is kept: 160 MHz / 1389.
    EXPECT_EQ(rate, 115190u);
    EXPECT_GE(took_ms, 50u);
}

TEST(SerialPort, AutoBaudOnAnotherFrameReportsTheError) {
    SerialBoard s(460800);
    bool ok = true;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        // Three falling edges per frame: the measuring edge falls in the second one.
        s.board.machine().clock().schedule_in(vstm32::kPicosPerMilli,
                                              [&] { s.device.send(std::string("AAAA")); });
        // 'U' would give five falling edges in one frame, so a measurement ends inside it; with
        // 'A' it runs on into the next frame and the call answers false.
        ok = mavo_hal_serial_set_auto_baud_rate(&usart2, MavoHalSerialAutoBaudRateMode0x55Frame, 100);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_FALSE(ok);
}

TEST(SerialPort, ConfigAndFlowControl) {
    SerialBoard s(115200);
    MavoHalSerialHandle usart1 = {MavoHalSerialIdUsart1, true};
    bool still_enabled = false;
    uint32_t usart2_cr3_before = 0, usart2_cr3_after = 0;
    auto result = s.run([&] {
        mavo_hal_serial_init(&usart2, 115200);
        // The word length of this USART includes the parity bit, so 9 bits with even parity carry
        // 8 data bits.
        mavo_hal_serial_set_config(&usart2, MavoHalSerialConfigDataBits9, MavoHalSerialConfigParityEven,
                                   MavoHalSerialConfigStopBits_2);
        still_enabled = mavo_hal_serial_is_enabled(&usart2);
        // CR3 is read on both sides of the flow control call, since for a port without such pins
        // the request must leave the register as it was.
        usart2_cr3_before = s.usart2().reg(Usart::Cr3);
        mavo_hal_serial_set_hw_flow_control(&usart2, MavoHalSerialHwFlowControlRtsCts);
        usart2_cr3_after = s.usart2().reg(Usart::Cr3);
        mavo_hal_serial_init(&usart1, 115200);
        mavo_hal_serial_set_hw_flow_control(&usart1, MavoHalSerialHwFlowControlRtsCts);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    vstm32::FrameFormat format = s.usart2().format();
    EXPECT_EQ(format.word_bits, 9u);
    EXPECT_EQ(format.parity, vstm32::Parity::Even);
    // Two stop bits, counted in halves.
    EXPECT_EQ(format.stop_half_bits, 4u);
    // Choosing a parity also turns on the parity error interrupt.
    EXPECT_TRUE(s.usart2().reg(Usart::Cr1) & regs::usart::kCr1Peie);
    EXPECT_TRUE(still_enabled) << "suspended and resumed around the change";
    EXPECT_EQ(usart2_cr3_after, usart2_cr3_before) << "no flow control pins on USART2";
    uint32_t usart1_cr3 = s.board.usart(vstm32::UsartId::Usart1).reg(Usart::Cr3);
    EXPECT_EQ(usart1_cr3 & (regs::usart::kCr3Rtse | regs::usart::kCr3Ctse),
              regs::usart::kCr3Rtse | regs::usart::kCr3Ctse);
    // PB3 (RTS) and PB4 (CTS) in alternate function 7.
    const uint32_t gpiob = 0x42020400;
    // PB3 and PB4 take bits 6 to 9 of the mode register at two bits each.
    EXPECT_EQ(s.board.machine().bus_read(gpiob + 0x00, 4) >> 6 & 0xFu, 0xAu);
    // At four bits per pin, PB3 and PB4 take bits 12 to 19.
    EXPECT_EQ(s.board.machine().bus_read(gpiob + 0x20, 4) >> 12 & 0xFFu, 0x77u);
}

// Each port's bus clock runs while the port is open; the clock tree gives every port SYSCLK as kernel clock.
TEST(SerialPort, EachPortRunsOnItsOwnClock) {
    // The first register and bit locate the port's bus clock enable, the second register and shift
    // its two-bit kernel clock selector. USART1 is enabled through APB2 and the others through
    // APB1; USART6 has its selector in Ccipr2.
    struct Case {
        MavoHalSerialId id;
        uint32_t enable_register;
        unsigned bit;
        uint32_t select_register;
        unsigned select_shift;
    } cases[] = {
        {MavoHalSerialIdUsart1, vstm32::Rcc::Apb2Enr, 14, vstm32::Rcc::Ccipr1, 0},
        {MavoHalSerialIdUsart2, vstm32::Rcc::Apb1Enr1, 17, vstm32::Rcc::Ccipr1, 2},
        {MavoHalSerialIdUsart3, vstm32::Rcc::Apb1Enr1, 18, vstm32::Rcc::Ccipr1, 4},
        {MavoHalSerialIdUart4, vstm32::Rcc::Apb1Enr1, 19, vstm32::Rcc::Ccipr1, 6},
        {MavoHalSerialIdUart5, vstm32::Rcc::Apb1Enr1, 20, vstm32::Rcc::Ccipr1, 8},
        {MavoHalSerialIdUsart6, vstm32::Rcc::Apb1Enr1, 25, vstm32::Rcc::Ccipr2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SerialBoard s(115200);
        MavoHalSerialHandle handle = {c.id, true};
        bool before = true, open = false, closed = true;
        auto result = s.run([&] {
            mavo_hal_clock_init();
            // Read after the clock tree is set up and before the port is opened, so a clock left
            // on by clock init would be caught.
            before = s.board.rcc().clock_enabled(c.enable_register, c.bit);
            mavo_hal_serial_init(&handle, 115200);
            open = s.board.rcc().clock_enabled(c.enable_register, c.bit);
            // Closing the port must also stop its bus clock, not just disable the port.
            mavo_hal_serial_deinit(&handle);
            closed = s.board.rcc().clock_enabled(c.enable_register, c.bit);
        });
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
        EXPECT_FALSE(before);
        EXPECT_TRUE(open);
        EXPECT_FALSE(closed);
        // The selector is still in place after deinit, which only gates the bus clock.
        EXPECT_EQ(s.board.rcc().reg(c.select_register) >> c.select_shift & 3u, 1u) << "SYSCLK";
    }
}

TEST(SerialPort, MisuseIsFatal) {
    const std::string port = "targets/board/serial/serial.cpp";
    struct Case {
        const char* message;
        std::function<void()> misuse;
        // Held per case because the baud rate check lies in a different source file from the
        // others.
        std::string file;
        const char* check;
    } cases[] = {
        {"Serial: handle is NULL", [] { mavo_hal_serial_tx(nullptr, nullptr, 0, 0); }, port,
         "mavo_crash(\"Serial: handle is NULL\")"},
        {"Serial: handle is not initialized", [] { mavo_hal_serial_rx_available(&usart2); }, port,
         "mavo_crash(\"Serial: handle is not initialized\")"},
        {"Serial: Invalid transfer direction",
         [] {
             mavo_hal_serial_init(&usart2, 115200);
             // 4 is no valid direction; the port is opened first so that the crash comes from the
             // direction and not from the missing init.
             mavo_hal_serial_set_transfer_direction(&usart2, static_cast<MavoHalSerialDirection>(4));
         },
         port, "mavo_crash(\"Serial: Invalid transfer direction\")"},
        {"Invalid serial id",
         [] {
             // The cast gets an id past the real ports into a handle that is otherwise well
             // formed.
             MavoHalSerialHandle bad = {static_cast<MavoHalSerialId>(7), true};
             mavo_hal_serial_deinit(&bad);
         },
         port, "mavo_crash(\"Invalid serial id\")"},
        {"mavo_check failed",
         [] {
             mavo_hal_serial_init(&usart2, 115200);
             // Just below the lowest rate in the divider test: even with prescaler 256, 625000 / 9
             // is 69444, more than the 16-bit BRR can hold, while 10 baud needs 62500.
             mavo_hal_serial_set_baud_rate(&usart2, 9);
         },
         "targets/board/serial/serial_baud.cpp", "mavo_check(mavo_hal_serial_is_baud_rate_supported("},
        {"mavo_check failed",
         [] {
             mavo_hal_serial_init(&usart2, 115200);
             // An open port must be closed with deinit before it can be opened again.
             mavo_hal_serial_init(&usart2, 115200);
         },
         port, "mavo_check(!serial_is_initialized(handle))"},
        {"mavo_check failed",
         [] {
             mavo_hal_serial_init(&usart2, 115200);
             // Static because tx_start sends from the interrupt after it returns, so a buffer
             // handed to it has to outlive the call.
             static const uint8_t byte = 'x';
             // Fatal here because interrupt reception was never started on the port.
             mavo_hal_serial_tx_start(&usart2, &byte, 1);
         },
         port, "mavo_check(port->rx_async)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case ends in a reset, so each gets a fresh board.
        SerialBoard s(115200);
        bool returned = false;
        auto result = s.run([&] {
            c.misuse();
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_EQ(result.end, RunEnd::Reset) << result.detail;
        EXPECT_NE(s.log.find(c.message), std::string::npos) << s.log;
        // Different checks share the message "mavo_check failed", so the file and the text of the
        // check are what tell them apart.
        EXPECT_TRUE(vtest::crashed_at(result, c.file, c.check));
    }
}

} // namespace
