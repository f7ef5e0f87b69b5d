// TempFolder: a private folder for the intermediate files of one run,
// removed with everything in it when the object goes.
#pragma once

#include <string>

namespace mkpackage {

class TempFolder {
public:
    // Creates a new folder (owner only) named stem plus a random suffix
    // inside parent; throws std::runtime_error when it cannot.
    TempFolder(const std::string& parent, const std::string& stem);
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // The temporary directory: TMPDIR, else /tmp.
    static std::string SystemDirectory();

private:
    std::string m_path;
};

} // namespace mkpackage
