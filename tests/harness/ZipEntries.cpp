// SPDX-License-Identifier: Zlib
#include "harness/ZipEntries.h"

namespace sfxtest {

// Sets name, data and method and leaves other fields at their defaults; FileEntry builds on it
// with the default method and adds the mode.
pack::ZipEntry Entry(const std::string& name, const std::string& data, uint16_t method)
{
    pack::ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

pack::ZipEntry FileEntry(const std::string& name, const std::string& data, uint32_t mode)
{
    pack::ZipEntry entry = Entry(name, data);
    entry.unixMode = mode;
    return entry;
}

} // namespace sfxtest
