// SPDX-License-Identifier: Zlib
// Failure: the error that mkpackage reports about one file, "path: cause",
// with the path fit for a terminal (control characters and bytes that are
// no UTF-8 written as \xNN).
#pragma once

#include <stdexcept>
#include <string>

#include "TextForms.h"

namespace mkpackage {

inline std::runtime_error Failure(const std::string& path, const std::string& cause)
{
    return std::runtime_error(pack::Printable(path) + ": " + cause);
}

} // namespace mkpackage
