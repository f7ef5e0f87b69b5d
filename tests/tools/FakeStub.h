// SPDX-License-Identifier: Zlib
// A stand-in for the stub where only its bytes matter: filler, then the
// stub's mark for the target, size bytes in all.
#pragma once

#include <string>

#include "package/StubMark.h"

namespace tooltest {

inline std::string FakeStub(size_t size, bool windows = false)
{
    std::string mark = std::string(STUB_MARK_HEAD STUB_MARK_BODY) + (windows ? STUB_MARK_WINDOWS : STUB_MARK_POSIX);
    mark += '\0';
    return std::string(size > mark.size() ? size - mark.size() : 0, 'S') + mark;
}

} // namespace tooltest
