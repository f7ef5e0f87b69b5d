// CSavedDirectory: makes a folder the current directory for one scope and
// restores the previous one when the scope ends, also while an error passes.
#pragma once

#include "platform/Platform.h"

class CSavedDirectory {
public:
    // Saves the current directory and changes to path. A current directory
    // that does not fit MAX_PATH is not saved and so not restored.
    explicit CSavedDirectory(const char* path);
    // Changes back to the saved directory.
    ~CSavedDirectory();

    CSavedDirectory(const CSavedDirectory&) = delete;
    CSavedDirectory& operator=(const CSavedDirectory&) = delete;

private:
    char m_saved[MAX_PATH];
};
