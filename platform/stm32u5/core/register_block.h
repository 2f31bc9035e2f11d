#pragma once
// A peripheral made of plain 32-bit registers with reset values, for blocks whose behaviour is a few rules on
// top of storage. Offsets that the block does not declare are reported as unmodelled.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/peripheral.h"

namespace vstm32 {

class RegisterBlock : public Peripheral {
  public:
    RegisterBlock(Machine& machine, std::string name) : machine_(machine), name_(std::move(name)) {}
    const char* name() const override { return name_.c_str(); }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

    uint32_t reg(uint32_t offset) const {
        size_t index = offset / 4;
        return index < slots_.size() ? slots_[index].value : 0;
    }
    void set_reg(uint32_t offset, uint32_t value) { slot(offset).value = value; }

  protected:
    // Declares a register and its reset value.
    void declare(uint32_t offset, uint32_t reset_value = 0) {
        Slot& s = slot(offset);
        s = {reset_value, reset_value, true};
    }
    // Hooks: a read may refresh status bits; a write may act on the new value (already stored).
    virtual void on_read(uint32_t offset) {}
    virtual void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {}
    Machine& machine() { return machine_; }

  private:
    Machine& machine_;
    std::string name_;
    // One slot a word offset: registers are read on every access and event, so no tree lookups.
    struct Slot {
        uint32_t value = 0;
        uint32_t reset = 0;
        bool declared = false;
    };
    Slot& slot(uint32_t offset) {
        size_t index = offset / 4;
        if (index >= slots_.size())
            slots_.resize(index + 1);
        return slots_[index];
    }
    bool declared(uint32_t word) const { return word / 4 < slots_.size() && slots_[word / 4].declared; }
    std::vector<Slot> slots_;
    std::set<uint32_t> reported_;
};

} // namespace vstm32
