#pragma once
// The random number generator: words from the board's seeded generator, with injectable seed and clock
// errors.

#include <random>

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class Rng : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x420C0800;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kIrq = 94;
    enum : uint32_t { Cr = 0x00, Sr = 0x04, Dr = 0x08, Nscr = 0x0C, Htcr = 0x10 };
    enum : unsigned { CrRngEn = 2, CrIe = 3, CrCed = 5, CrCondRst = 30 };
    enum : unsigned { SrDrdy = 0, SrCecs = 1, SrSecs = 2, SrCeis = 5, SrSeis = 6 };
    static constexpr Picoseconds kWordTime = 2 * kPicosPerMicro;

    Rng(Machine& machine, uint64_t seed);
    void reset() override;
    // Fault knobs: the next reads see a seed error (until the generator is reset with CONDRST) or a clock
    // error.
    void inject_seed_error();
    void inject_clock_error();
    uint32_t words_read = 0;

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    void produce();
    void update_irq();
    std::mt19937 generator_;
    bool seed_error_ = false;
};

} // namespace vstm32
