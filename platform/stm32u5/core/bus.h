#pragma once
// The system bus of the virtual microcontroller. Peripheral and core registers sit at their reference
// addresses; every access goes through these functions so models see it. Reads charge a few cycles of virtual
// time, so a polling loop lets the clock advance and events fall due.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t bus_read32(uint32_t address);
uint16_t bus_read16(uint32_t address);
uint8_t bus_read8(uint32_t address);
void bus_write32(uint32_t address, uint32_t value);
void bus_write16(uint32_t address, uint16_t value);
void bus_write8(uint32_t address, uint8_t value);

#ifdef __cplusplus
}
#endif
