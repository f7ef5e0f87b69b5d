#include "EntryTime.h"

#include <ctime>

namespace mkpackage {

DosDateTime ToDosDateTime(int64_t epoch)
{
    const int64_t kFirst = 315532800;   // 1980-01-01 00:00:00
    const int64_t kLast = 4354819198;   // 2107-12-31 23:59:58
    if (epoch < kFirst)
        epoch = kFirst;
    if (epoch > kLast)
        epoch = kLast;
    std::time_t seconds = std::time_t(epoch);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    DosDateTime result;
    result.time = uint16_t((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    result.date = uint16_t(((parts.tm_year + 1900 - 1980) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    return result;
}

} // namespace mkpackage
