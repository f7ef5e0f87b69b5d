// SPDX-License-Identifier: Zlib
// ScratchFolder: a fresh, empty folder of the test's own below the system's
// temporary directory, removed with everything in it when the object goes.
//
// Test tables write paths with '/'; NativePath puts the target's separator
// in at run time, so that one table serves POSIX and Windows.
#pragma once

#include <string>

namespace sfxtest {

// path with every '/' replaced by the target's separator.
std::string NativePath(std::string path);

class ScratchFolder {
public:
    // Throws std::runtime_error when no folder can be made. The base is the
    // temporary directory as it was when the first scratch folder was made,
    // so that a test may point TMPDIR / TMP elsewhere afterwards.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's full path, without a trailing separator.
    const std::string& Path() const { return m_path; }
    // Path(), a separator and relative (whose '/' become separators).
    std::string operator/(const std::string& relative) const;
    // Makes the folder relative (with its parents) and returns its path.
    std::string Make(const std::string& relative) const;
    // Leaves the folder in place at the end, for a look after a failure.
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

} // namespace sfxtest
