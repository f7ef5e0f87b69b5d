// TempFolder: a private folder for the intermediate files of one run,
// removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace mkpackage {

class TempFolder {
public:
    // Creates a new folder (owner only) named stem, this process's ID, a
    // dash and a random suffix inside parent; throws std::runtime_error
    // when it cannot.
    TempFolder(const std::string& parent, const std::string& stem);
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // The temporary directory: TMPDIR, else /tmp.
    static std::string SystemDirectory();

    // Removes the folders inside parent that a TempFolder of a stem
    // accepted by matches made for a process that no longer exists (one
    // killed before it could clean up); returns their paths.
    static std::vector<std::string> RemoveStale(const std::string& parent, bool (*matches)(const std::string& stem));

private:
    std::string m_path;
};

// The stems of the folders of a packing run (".NAME.mkpackage-", beside
// the package) and of a verify or trial extraction ("mkpackage-", in the
// temporary directory).
bool IsPackStem(const std::string& stem);
bool IsVerifyStem(const std::string& stem);

// True when no process with the ID exists any more.
bool ProcessIsGone(long pid);

} // namespace mkpackage
