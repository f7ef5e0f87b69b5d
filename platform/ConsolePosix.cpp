// SPDX-License-Identifier: Zlib
#include "platform/Console.h"

#include <errno.h>
#include <unistd.h>

#include "platform/TerminalText.h"

namespace {

// Gathers a message in a buffer and writes it to stderr. AddMessageLine fills the object through
// Add, which flushes when the next piece would not fit, and WriteConsoleMessage flushes the rest.
// A failed write stays noted in m_failed, so the last Flush also answers for earlier ones.
class CStderrLine : public CTextOutput {
public:
    CStderrLine() : m_used(0), m_failed(false) {}

    void Add(const char* bytes, size_t count) override
    {
        // count must be at most 512, the buffer's size: a flush can free no more than that.
        if (m_used + count > sizeof(m_buffer))
            Flush();
        for (size_t i = 0; i < count; ++i)
            m_buffer[m_used++] = bytes[i];
    }

    bool Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            ssize_t written = write(STDERR_FILENO, m_buffer + done, m_used - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                m_failed = true;
                break;
            }
            done += size_t(written);
        }
        // Emptied after a failure too, so that Add has room again.
        m_used = 0;
        return !m_failed;
    }

private:
    char m_buffer[512];
    size_t m_used;
    bool m_failed;
};

} // namespace

bool WriteConsoleMessage(const char* text, const char* caption)
{
    CStderrLine line;
    AddMessageLine(line, caption ? caption : "", text, "\n");
    return line.Flush();
}
