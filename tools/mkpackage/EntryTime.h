// SPDX-License-Identifier: Zlib
// EntryTime: the one modification time that every entry of a package gets,
// so that the same input always gives the same archive.
#pragma once

#include <cstdint>
#include <optional>

namespace mkpackage {

struct DosDateTime {
    uint16_t time = 0;
    uint16_t date = 0;
};

// The entry time when none is given: 2020-01-01 00:00:00.
const int64_t kDefaultEntryTime = 1577836800;

// epoch (seconds since 1970, UTC) as a ZIP entry's date and time, read as
// UTC; outside what the format holds (1980 to 2107) the nearest end, and
// odd seconds rounded down as the format counts in steps of two.
DosDateTime ToDosDateTime(int64_t epoch);

} // namespace mkpackage
