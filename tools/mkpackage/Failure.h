// Failure: the error that mkpackage reports about one file, "path: cause".
#pragma once

#include <stdexcept>
#include <string>

namespace mkpackage {

inline std::runtime_error Failure(const std::string& path, const std::string& cause)
{
    return std::runtime_error(path + ": " + cause);
}

} // namespace mkpackage
