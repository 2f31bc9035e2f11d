#pragma once
// Tamper and backup registers (TAMP): 32 backup registers in the backup domain, which a system reset keeps.

#include <array>
#include <cstdint>

#include "platform/stm32u5/core/peripheral.h"

namespace vstm32 {

class Tamp : public Peripheral {
  public:
    static constexpr uint32_t kBase = 0x46007C00;
    static constexpr uint32_t kSize = 0x400;
    static constexpr uint32_t kBackupOffset = 0x100;
    static constexpr unsigned kBackupCount = 32;

    const char* name() const override { return "TAMP"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    std::array<uint32_t, kBackupCount>& backup() { return backup_; }

  private:
    std::array<uint32_t, kBackupCount> backup_{};
};

} // namespace vstm32
