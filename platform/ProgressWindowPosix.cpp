// SPDX-License-Identifier: Zlib
#include "platform/ProgressWindow.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/TerminalText.h"

namespace {

// One terminal line: what fits in columns, a character never cut.
class CTerminalLine : public CTextOutput {
public:
    explicit CTerminalLine(size_t columns) : m_used(0), m_columns(0), m_limit(columns), m_full(false) {}

    void Add(const char* bytes, size_t count) override
    {
        // A UTF-8 sequence of three or four bytes may take two columns
        // (East Asian scripts); counting it so keeps the line short enough.
        size_t columns = static_cast<unsigned char>(bytes[0]) < 0x80 ? count : (count >= 3 ? 2 : 1);
        if (m_full || m_columns + columns > m_limit || m_used + count > sizeof(m_buffer)) {
            m_full = true;
            return;
        }
        for (size_t i = 0; i < count; ++i)
            m_buffer[m_used++] = bytes[i];
        m_columns += columns;
    }

    void AddPlain(const char* text)
    {
        for (; *text; ++text)
            Add(text, 1);
    }

    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_used; }

private:
    char m_buffer[1024];
    size_t m_used;
    size_t m_columns;
    size_t m_limit;
    bool m_full;
};

void WriteAll(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(STDERR_FILENO, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= size_t(written);
    }
}

// Whether a line is on the terminal now, for a signal handler to read.
volatile sig_atomic_t s_lineShown;

size_t TerminalColumns()
{
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

uint32_t CProgressWindow::Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

bool CProgressWindow::Appear()
{
    m_drawn = ~0u;
    return isatty(STDERR_FILENO) == 1;
}

void CProgressWindow::Refresh()
{
    unsigned percent = Filled() / 10;
    if (!m_entryChanged && percent == m_drawn)
        return;
    m_entryChanged = false;
    m_drawn = percent;
    // The last column stays free: a line that fills it makes some
    // terminals wrap.
    CTerminalLine line(TerminalColumns() - 1);
    AddEscapedText(line, m_title, nullptr);
    char number[16];
    snprintf(number, sizeof(number), ": %u%%", percent);
    line.AddPlain(number);
    if (m_entry[0]) {
        line.AddPlain(" Extracting ");
        AddEscapedText(line, m_entry, nullptr);
    }
    // Back to the line's start, the line, the rest of the old one erased.
    s_lineShown = 1;
    WriteAll("\r", 1);
    WriteAll(line.Text(), line.Length());
    WriteAll("\x1b[K", 3);
}

void CProgressWindow::Disappear()
{
    WriteAll("\r\x1b[K", 4);
    s_lineShown = 0;
}

void EraseProgressLine()
{
    if (s_lineShown)
        WriteAll("\r\x1b[K", 4);
}

CProgressWindow::Answer CProgressWindow::AskForMissingVolume(const char*)
{
    return NOT_ASKED;
}
