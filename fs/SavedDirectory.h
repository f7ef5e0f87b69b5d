// CSavedDirectory: makes a folder the current directory for one scope and
// restores the previous one when the scope ends, also while an error passes.
#pragma once

#include "platform/Platform.h"

class CSavedDirectory {
public:
    explicit CSavedDirectory(const char* path); // PushDirectory
    ~CSavedDirectory();                         // PopDirectory

    CSavedDirectory(const CSavedDirectory&) = delete;
    CSavedDirectory& operator=(const CSavedDirectory&) = delete;

private:
    char m_saved[MAX_PATH];
};
