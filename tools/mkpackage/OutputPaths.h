// OutputPaths: the files beside a package's output that a run may remove.
#pragma once

#include <string>
#include <vector>

namespace mkpackage {

// Removes the pieces that an earlier run killed on the way left beside the
// package out: out or one of its volumes with ".part" and the ID of a
// process that no longer exists. Returns the paths removed.
std::vector<std::string> RemoveStaleParts(const std::string& out, const std::string& prefix);

} // namespace mkpackage
