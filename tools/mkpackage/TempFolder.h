// SPDX-License-Identifier: Zlib
// TempFolder: a private folder for the intermediate files of one run,
// removed with everything in it when the object goes. A marker file in it
// says which run made it, so that a later run can tell the folder of a run
// that was killed from anything else of a similar name.
#pragma once

#include <string>
#include <vector>

namespace mkpackage {

class TempFolder {
public:
    // Creates a new folder (owner only) named stem, this process's ID, a
    // dash and six random characters inside parent, and its marker; throws
    // std::runtime_error when it cannot.
    TempFolder(const std::string& parent, const std::string& stem);
    // Removes the folder and everything in it, following no link.
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // The temporary directory: TMPDIR, else the system's.
    static std::string SystemDirectory();

    // Removes the folders inside parent that a run killed before it could
    // clean up left, with a stem accepted by matches: real folders (no
    // link, no junction) of this user whose marker says that they were made
    // on this machine, in this boot and PID namespace, by a process that is
    // gone. Only what mkpackage writes into them goes; a folder that holds
    // anything else stays. Returns the paths removed.
    static std::vector<std::string> RemoveStale(const std::string& parent, bool (*matches)(const std::string& stem));

    // The name of the marker file, and of the files a run writes into its
    // folder (a name ending in '*' stands for every name it begins).
    static const char kMarker[];
    static const std::vector<std::string>& OwnNames();

private:
    std::string m_path;
};

// The stems of the folders of a packing run (".NAME.mkpackage-", beside
// the package) and of a verify or trial extraction ("mkpackage-", in the
// temporary directory or the --verify-dir).
bool IsPackStem(const std::string& stem);
bool IsVerifyStem(const std::string& stem);

} // namespace mkpackage
