#pragma once
// A one-cell lithium battery: its charge, an open-circuit voltage curve over the charge, and an internal
// resistance, so the voltage at its terminals moves with the current through it.

namespace vdev {

struct BatteryConfig {
    double capacity_mah = 2000;
    double internal_resistance_ohm = 0.1;
    double initial_charge = 0.5; // 0..1
    double system_load_ma = 150; // what the board draws
};

class Battery {
  public:
    explicit Battery(const BatteryConfig& config = {});

    const BatteryConfig& config() const { return config_; }
    bool present() const { return present_; }
    void set_present(bool present) { present_ = present; }
    double charge() const { return charge_; } // 0..1
    void set_charge(double charge);
    double open_circuit_mv() const;
    // Terminal voltage with this current flowing in (positive) or out (negative).
    double terminal_mv(double current_ma) const;
    // Moves charge for `seconds` at `current_ma` (positive charges).
    void flow(double current_ma, double seconds);

  private:
    BatteryConfig config_;
    bool present_ = true;
    double charge_;
};

} // namespace vdev
