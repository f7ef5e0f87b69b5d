// CFile: a runtime-library stream that is closed on every path out of the
// scope that opened it, the error path included.
#pragma once

#include <stdio.h>

class CFile {
public:
    CFile(const char* path, const char* mode) : m_stream(fopen(path, mode)) {}
    ~CFile() { Close(); }

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool IsOpen() const { return m_stream != nullptr; }
    FILE* Get() const { return m_stream; }

    // Closes the stream; false when buffered bytes could not be written.
    bool Close()
    {
        if (!m_stream)
            return true;
        bool closed = fclose(m_stream) == 0;
        m_stream = nullptr;
        return closed;
    }

private:
    FILE* m_stream;
};
