#pragma once
// The FAT layer has one drive per process: every use of a vcard::CardImage in the sweep holds this lock.

#include <mutex>

namespace vsweep {

std::mutex& card_lock();

} // namespace vsweep
