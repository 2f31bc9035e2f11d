#pragma once
// Real-time clock: a BCD calendar counting on the 32.768 kHz crystal through the asynchronous and
// synchronous prescalers, with the initialisation mode, the shadow registers and their synchronisation flag,
// and the write protection keys. It lives in the backup domain: a system reset keeps the calendar running.

#include <cstdint>

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

struct CalendarTime {
    unsigned year = 2000; // 2000..2099
    unsigned month = 1;
    unsigned day = 1;
    unsigned weekday = 1; // 1 = Monday .. 7 = Sunday
    unsigned hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    bool operator==(const CalendarTime&) const = default;
};

class Rtc : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x46007800;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t { Tr = 0x00, Dr = 0x04, Ssr = 0x08, Icsr = 0x0C, Prer = 0x10, Cr = 0x18, Wpr = 0x24 };
    enum : unsigned { IcsrInits = 4, IcsrRsf = 5, IcsrInitf = 6, IcsrInit = 7 };
    enum : unsigned { CrBypshad = 5 };
    static constexpr uint64_t kLseHz = 32768;
    // Synchronisation and the entry into initialisation mode each take two RTC clock periods.
    static constexpr Picoseconds kSyncTime = 2 * kPicosPerSecond / kLseHz + 1;

    explicit Rtc(Machine& machine);
    void reset() override; // a system reset: write protection back on, calendar kept

    // Test face: the calendar now, and setting it as a battery-backed clock would have kept it.
    CalendarTime now() const;
    uint32_t subseconds() const; // the downcounter SSR
    void set(const CalendarTime& time);
    bool write_protected() const { return key_state_ != 2; }

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    uint32_t prediv_a() const { return (reg(Prer) >> 16) & 0x7Fu; }
    uint32_t prediv_s() const { return reg(Prer) & 0x7FFFu; }
    uint64_t ticks_now() const; // synchronous-prescaler ticks since 2000-01-01 00:00:00
    void freeze();              // stops the calendar at its current value (initialisation mode)
    void start_from_registers();
    bool in_init() const { return reg(Icsr) & (1u << IcsrInit); }
    void snapshot(uint32_t& tr, uint32_t& dr, uint32_t& ssr) const;

    Picoseconds clock_now() const { return machine_.clock().now(); }

    Machine& machine_;
    uint64_t base_ticks_ = 0;
    Picoseconds base_time_ = 0;
    unsigned base_weekday_ = 6; // 2000-01-01 was a Saturday
    uint64_t base_days_ = 0;
    bool running_ = true;
    Picoseconds init_at_ = 0;
    Picoseconds rsf_cleared_at_ = 0;
    int key_state_ = 0; // 0 locked, 1 first key seen, 2 unlocked
    bool latched_ = false;
    uint32_t latched_tr_ = 0, latched_dr_ = 0, latched_ssr_ = 0;
};

} // namespace vstm32
