// Test helpers: fresh scratch folders below the system's temporary directory,
// and the few file operations the tests need.
//
// Test tables write paths with '/'; NativePath puts the target's separator
// in at run time, so one table serves POSIX and Windows.
#pragma once

#include <string>
#include <vector>

// path with every '/' replaced by the target's separator.
std::string NativePath(std::string path);

// A new, empty folder of its own, removed with everything in it when the
// object goes. Its base is the temporary directory as it was when the first
// scratch folder was made, so tests may point TMPDIR / TMP elsewhere later.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder's full path, without a trailing separator.
    const std::string& Path() const { return m_path; }
    // Path(), a separator and relative (whose '/' become separators).
    std::string operator/(const std::string& relative) const;

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
void MakeFolder(const std::string& path);

// Everything below folder, as sorted paths relative to it written with '/',
// folders with a trailing '/'. Empty for an empty or missing folder.
std::vector<std::string> ListTree(const std::string& folder);
