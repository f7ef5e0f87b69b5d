// SPDX-License-Identifier: Zlib
// CSavedDirectory: makes a folder the current directory for one scope and
// restores the previous one when the scope ends, also while an error passes.
#pragma once

#include "platform/FileSystem.h"

class CSavedDirectory {
public:
    // Saves the current directory and changes to path. A current directory
    // that does not fit the path buffer is not saved and so not restored.
    explicit CSavedDirectory(const char* path);
    // Changes back to the saved directory.
    ~CSavedDirectory();

    CSavedDirectory(const CSavedDirectory&) = delete;
    CSavedDirectory& operator=(const CSavedDirectory&) = delete;

private:
    char m_saved[PATH_BUFFER_SIZE];
};
