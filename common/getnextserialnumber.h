// The job serial counter: the registry value "SerialNumber" holds the last
// serial number given out.
#pragma once

#include <cstdint>

// Reads "SerialNumber", writes it back increased by one and returns the new
// number. The counter is an unsigned 32-bit number: it counts on to
// 4294967295 and then starts again at 1. A missing key or value raises
// Exception from the registry error (source file "getnextserialnumber"); a
// text that is no number counts as 0, so the next number is 1. There is no
// lock: only the service thread calls it, one job at a time.
std::uint32_t GetNextSerialNumber();
