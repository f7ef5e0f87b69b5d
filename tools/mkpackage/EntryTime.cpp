// SPDX-License-Identifier: Zlib
#include "EntryTime.h"

namespace mkpackage {
namespace {

// The proleptic Gregorian date of a day counted from 1970-01-01, computed
// here: the C library's gmtime differs between systems in range and form.
void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    days += 719468; // from 0000-03-01
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153; // March is 0
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

DosDateTime ToDosDateTime(int64_t epoch)
{
    const int64_t kFirst = 315532800;   // 1980-01-01 00:00:00
    const int64_t kLast = 4354819198;   // 2107-12-31 23:59:58
    if (epoch < kFirst)
        epoch = kFirst;
    if (epoch > kLast)
        epoch = kLast;
    int64_t seconds = epoch % 86400;
    int year, month, day;
    CivilFromDays(epoch / 86400, year, month, day);
    int hour = int(seconds / 3600), minute = int(seconds / 60 % 60), second = int(seconds % 60);
    DosDateTime result;
    result.time = uint16_t((hour << 11) | (minute << 5) | (second / 2));
    result.date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    return result;
}

} // namespace mkpackage
