// SPDX-License-Identifier: Zlib
#include "platform/Console.h"

#include <string.h>
#include <windows.h>

#include "platform/TerminalText.h"

namespace {

// Collects the line's UTF-8 and writes it in pieces that end at a
// character: as bytes to a file or pipe, as characters to a console.
class CHandleLine : public CTextOutput {
public:
    CHandleLine(HANDLE handle, bool console) : m_handle(handle), m_console(console), m_used(0), m_failed(false) {}

    void Add(const char* bytes, size_t count) override
    {
        if (m_used + count > sizeof(m_buffer))
            Flush();
        memcpy(m_buffer + m_used, bytes, count);
        m_used += count;
    }

    bool Flush()
    {
        DWORD written = 0;
        if (m_console) {
            // A UTF-8 text never has fewer bytes than UTF-16 units.
            wchar_t wide[sizeof(m_buffer)];
            int count = m_used ? MultiByteToWideChar(CP_UTF8, 0, m_buffer, int(m_used), wide, int(sizeof(m_buffer))) : 0;
            if (count > 0 && (!WriteConsoleW(m_handle, wide, DWORD(count), &written, nullptr) || written != DWORD(count)))
                m_failed = true;
        } else {
            for (DWORD done = 0; done < m_used; done += written)
                if (!WriteFile(m_handle, m_buffer + done, DWORD(m_used - done), &written, nullptr) || written == 0) {
                    m_failed = true;
                    break;
                }
        }
        m_used = 0;
        return !m_failed;
    }

private:
    HANDLE m_handle;
    bool m_console;
    char m_buffer[512];
    size_t m_used;
    bool m_failed;
};

} // namespace

bool WriteConsoleMessage(const char* text, const char* caption)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!handle || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN) {
        // A program of the GUI subsystem has no console of its own; the
        // one it was started from takes the line. Access denied: the
        // process is attached to one already.
        if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED)
            opened = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return false;
        handle = opened;
    }
    DWORD mode;
    CHandleLine line(handle, GetConsoleMode(handle, &mode) != 0);
    AddMessageLine(line, caption ? caption : "", text, "\r\n");
    bool written = line.Flush();
    if (opened != INVALID_HANDLE_VALUE)
        CloseHandle(opened);
    return written;
}
