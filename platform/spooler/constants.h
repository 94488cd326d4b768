// The Windows spooler's numbers: access rights, status bits, controls,
// attributes and device-mode codes. The system's masks and tests are written
// with these values, so they are kept exactly.
#pragma once

#include <cstdint>

namespace platform::spooler {

// Access rights of an open printer.
inline constexpr std::uint32_t PRINTER_ACCESS_ADMINISTER = 0x4;
// Each right is its own bit, so rights combine with OR into one mask and are tested with AND;
// administer plus use is 0x4 | 0x8 = 0xC.
inline constexpr std::uint32_t PRINTER_ACCESS_USE = 0x8;
// Lies above the low 16 bits, apart from the printer-specific bits 0x4 and 0x8.
inline constexpr std::uint32_t DELETE_ACCESS = 0x10000;  // the standard DELETE right
// 0xF000C is 0xF0000 | 0xC: the four bits 0x10000 to 0x80000, DELETE_ACCESS among them, plus
// administer and use, so PRINTER_ALL_ACCESS & DELETE_ACCESS is nonzero.
inline constexpr std::uint32_t PRINTER_ALL_ACCESS = 0xF000C;

// PRINTER_STATUS_* bits.
inline constexpr std::uint32_t PRINTER_STATUS_PAUSED = 0x1;
// Each status is a distinct single bit, doubling from 0x1 up to 0x1000000, so one 32-bit status
// holds several at once; paused with paper out is 0x1 | 0x10 = 0x11.
inline constexpr std::uint32_t PRINTER_STATUS_ERROR = 0x2;
inline constexpr std::uint32_t PRINTER_STATUS_PENDING_DELETION = 0x4;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_JAM = 0x8;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_OUT = 0x10;
inline constexpr std::uint32_t PRINTER_STATUS_MANUAL_FEED = 0x20;
inline constexpr std::uint32_t PRINTER_STATUS_PAPER_PROBLEM = 0x40;
inline constexpr std::uint32_t PRINTER_STATUS_OFFLINE = 0x80;
inline constexpr std::uint32_t PRINTER_STATUS_IO_ACTIVE = 0x100;
inline constexpr std::uint32_t PRINTER_STATUS_BUSY = 0x200;
inline constexpr std::uint32_t PRINTER_STATUS_PRINTING = 0x400;
inline constexpr std::uint32_t PRINTER_STATUS_OUTPUT_BIN_FULL = 0x800;
inline constexpr std::uint32_t PRINTER_STATUS_NOT_AVAILABLE = 0x1000;
inline constexpr std::uint32_t PRINTER_STATUS_WAITING = 0x2000;
inline constexpr std::uint32_t PRINTER_STATUS_PROCESSING = 0x4000;
inline constexpr std::uint32_t PRINTER_STATUS_INITIALIZING = 0x8000;
inline constexpr std::uint32_t PRINTER_STATUS_WARMING_UP = 0x10000;
inline constexpr std::uint32_t PRINTER_STATUS_TONER_LOW = 0x20000;
inline constexpr std::uint32_t PRINTER_STATUS_NO_TONER = 0x40000;
inline constexpr std::uint32_t PRINTER_STATUS_PAGE_PUNT = 0x80000;
inline constexpr std::uint32_t PRINTER_STATUS_USER_INTERVENTION = 0x100000;
inline constexpr std::uint32_t PRINTER_STATUS_OUT_OF_MEMORY = 0x200000;
inline constexpr std::uint32_t PRINTER_STATUS_DOOR_OPEN = 0x400000;
inline constexpr std::uint32_t PRINTER_STATUS_SERVER_UNKNOWN = 0x800000;
inline constexpr std::uint32_t PRINTER_STATUS_POWER_SAVE = 0x1000000;

// PRINTER_ATTRIBUTE_* bits.
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_QUEUED = 0x1;
// Attributes are single bits but not contiguous; all of those listed together make the mask
// 0x114F.
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_DIRECT = 0x2;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_DEFAULT = 0x4;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_SHARED = 0x8;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_LOCAL = 0x40;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x100;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_RAW_ONLY = 0x1000;

// SetPrinter level-0 commands.
inline constexpr std::uint32_t PRINTER_CONTROL_PAUSE = 1;
// Commands are plain numbers 1 to 4, not bits, so they are matched whole with ==: RESUME (2) is no
// part of PURGE (3).
inline constexpr std::uint32_t PRINTER_CONTROL_RESUME = 2;
inline constexpr std::uint32_t PRINTER_CONTROL_PURGE = 3;
inline constexpr std::uint32_t PRINTER_CONTROL_SET_STATUS = 4;

// JOB_STATUS_* bits.
inline constexpr std::uint32_t JOB_STATUS_PAUSED = 0x1;
// Job status bits are distinct single bits from 0x1 to 0x1000, so a job that is printing and
// paused has status 0x11.
inline constexpr std::uint32_t JOB_STATUS_ERROR = 0x2;
inline constexpr std::uint32_t JOB_STATUS_DELETING = 0x4;
inline constexpr std::uint32_t JOB_STATUS_SPOOLING = 0x8;
inline constexpr std::uint32_t JOB_STATUS_PRINTING = 0x10;
inline constexpr std::uint32_t JOB_STATUS_OFFLINE = 0x20;
inline constexpr std::uint32_t JOB_STATUS_PAPEROUT = 0x40;
inline constexpr std::uint32_t JOB_STATUS_PRINTED = 0x80;
inline constexpr std::uint32_t JOB_STATUS_DELETED = 0x100;
inline constexpr std::uint32_t JOB_STATUS_BLOCKED_DEVQ = 0x200;
inline constexpr std::uint32_t JOB_STATUS_USER_INTERVENTION = 0x400;
inline constexpr std::uint32_t JOB_STATUS_RESTART = 0x800;
inline constexpr std::uint32_t JOB_STATUS_COMPLETE = 0x1000;

// SetJob level-0 commands.
inline constexpr std::uint32_t JOB_CONTROL_PAUSE = 1;
// Job commands run 1 to 5 and are compared whole; 1 and 2 mean pause and resume, as in the printer
// commands.
inline constexpr std::uint32_t JOB_CONTROL_RESUME = 2;
inline constexpr std::uint32_t JOB_CONTROL_CANCEL = 3;
inline constexpr std::uint32_t JOB_CONTROL_RESTART = 4;
inline constexpr std::uint32_t JOB_CONTROL_DELETE = 5;

// PORT_INFO_2 port types.
inline constexpr std::uint32_t PORT_TYPE_WRITE = 0x1;
// The port types are bits, so a port that is both written and read has type 0x3.
inline constexpr std::uint32_t PORT_TYPE_READ = 0x2;

// Device-mode codes.
inline constexpr std::int16_t DMORIENT_PORTRAIT = 1;
// Device-mode codes are 16-bit values, each a whole code rather than a bit: DMBIN_AUTO 7 equals 4
// | 2 | 1 but names one choice, not three bins, so these codes are matched with ==.
inline constexpr std::int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr std::int16_t DMPAPER_LETTER = 1;
inline constexpr std::int16_t DMPAPER_LEGAL = 5;
inline constexpr std::int16_t DMPAPER_EXECUTIVE = 7;
inline constexpr std::int16_t DMPAPER_A3 = 8;
inline constexpr std::int16_t DMPAPER_A4 = 9;
inline constexpr std::int16_t DMPAPER_A5 = 11;
// Stands apart from the fixed paper codes above, which run from 1 to 11.
inline constexpr std::int16_t DMPAPER_USER = 256;
inline constexpr std::int16_t DMBIN_UPPER = 1;
inline constexpr std::int16_t DMBIN_LOWER = 2;
inline constexpr std::int16_t DMBIN_MANUAL = 4;
inline constexpr std::int16_t DMBIN_AUTO = 7;
inline constexpr std::int16_t DMCOLOR_MONOCHROME = 1;
inline constexpr std::int16_t DMCOLOR_COLOR = 2;
// Duplex codes run 1 to 3, so 0 matches none of them.
inline constexpr std::int16_t DMDUP_SIMPLEX = 1;
inline constexpr std::int16_t DMDUP_VERTICAL = 2;
inline constexpr std::int16_t DMDUP_HORIZONTAL = 3;

}  // namespace platform::spooler

namespace platform::spooler {

// Spooler errors that winerror.h does not carry.
inline constexpr std::uint32_t ERROR_SPL_NO_STARTDOC = 3003;

}  // namespace platform::spooler
