// Whether a file is a program of the platform the running program is built for: an ELF file
// of the running program's class (32/64 bit), byte order and machine, of executable type
// (plain or position-independent). The self-upgrade refuses any other new program before the
// swap, so a signed but broken release never takes the old program's place. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "basekit/String.h"

// Enough of a file's first bytes for the check (the 64-bit ELF header).
inline constexpr std::size_t kExecutableHeadBytes = 64;

// "" when head (a file's first bytes, up to kExecutableHeadBytes) makes an executable of the
// same class, byte order and machine as reference (the running program's first bytes);
// otherwise why not, as one short text.
String ForeignExecutableReason(std::string_view head, std::string_view reference);

// The running program's own first kExecutableHeadBytes bytes ("" when they cannot be read).
std::string OwnExecutableHead();
