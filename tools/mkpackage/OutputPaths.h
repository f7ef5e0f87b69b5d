// SPDX-License-Identifier: Zlib
// OutputPaths: the files at a package's volume names. A run replaces and
// removes only the volumes of the package that stood at its output before
// it (its first volume a package with a tail that holds together, the
// volumes it records); any other file at a name the new package needs is
// refused unless --force, and nothing else is removed.
#pragma once

#include <string>
#include <vector>

namespace mkpackage {

// The package at a package's output before the run.
struct StandingPackage {
    bool found = false;  // out is a package: a stub's mark, a tail that holds together
    std::string prefix;  // its volumes' prefix
    int volumes = 0;     // how many continuation volumes it has: recorded, else counted by size
};

StandingPackage FindStandingPackage(const std::string& out);

// Throws std::runtime_error naming the first of the volumes 1 to count of
// out (with prefix) that something stands at and that is no volume of
// standing, unless force.
void CheckVolumeNames(const std::string& out, const std::string& prefix, int count, const StandingPackage& standing,
                      bool force);

// Removes the volumes of standing from number on that are still there;
// returns the paths removed.
std::vector<std::string> RemoveStandingVolumes(const std::string& out, const StandingPackage& standing, int number);

} // namespace mkpackage
