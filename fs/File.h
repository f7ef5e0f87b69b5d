// SPDX-License-Identifier: Zlib
// CFile: an open file that is closed on every path out of the scope that
// opened it, the error path included.
#pragma once

#include "platform/FileSystem.h"

class CFile {
public:
    CFile() : m_handle(NO_FILE) {}
    explicit CFile(FileHandle handle) : m_handle(handle) {}
    ~CFile() { Close(); }

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool IsOpen() const { return m_handle != NO_FILE; }
    FileHandle Get() const { return m_handle; }

    // Holds handle from now on, closing what it held before.
    void Reset(FileHandle handle)
    {
        Close();
        m_handle = handle;
    }

    // Closes the file; false when the system reports an error (data that
    // a full disk would not take).
    bool Close()
    {
        if (m_handle == NO_FILE)
            return true;
        bool closed = CloseFile(m_handle);
        m_handle = NO_FILE;
        return closed;
    }

private:
    FileHandle m_handle;
};
