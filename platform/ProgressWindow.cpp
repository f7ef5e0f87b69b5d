// SPDX-License-Identifier: Zlib
#include "platform/ProgressWindow.h"

#include <string.h>

namespace {

// Holds the state of a run and decides when the target's own Appear, Refresh and Disappear are
// called. Start sets the clock; SetEntry stores the name for the next drawing; Update stores the
// byte counts and goes on to Pump, which looks at the time before it lets the target show or draw.
// Before Start and after Close, Pump returns without drawing.
const uint32_t kShowAfter = 500; // milliseconds after Start
const uint32_t kRefreshEvery = 20;

// text into buffer (size bytes, terminated); a text too long keeps its end
// after an ellipsis, cut where a UTF-8 character starts.
void CopyText(char* buffer, size_t size, const char* text)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    if (length < size) {
        memcpy(buffer, text, length + 1);
        return;
    }
    static const char kEllipsis[] = "\xE2\x80\xA6";
    // With a size of 1024 the ellipsis takes 3 bytes and the terminator 1, so at most the last
    // 1020 bytes of the text stay.
    const char* tail = text + length - (size - sizeof(kEllipsis));
    while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80)
        ++tail;
    memcpy(buffer, kEllipsis, sizeof(kEllipsis) - 1);
    memcpy(buffer + sizeof(kEllipsis) - 1, tail, strlen(tail) + 1);
}

} // namespace

CProgressWindow::CProgressWindow()
    : m_done(0), m_total(0), m_startedAt(0), m_pumpedAt(0), m_started(false), m_shown(false), m_cancelled(false),
      m_entryChanged(false), m_drawn(0), m_dpi(96), m_lineHeight(0), m_window(nullptr), m_button(nullptr),
      m_font(nullptr)
{
    m_title[0] = 0;
    m_entry[0] = 0;
}

CProgressWindow::~CProgressWindow()
{
    Close();
}

void CProgressWindow::Start(const char* title)
{
    Close();
    CopyText(m_title, sizeof(m_title), title);
    m_startedAt = m_pumpedAt = Now();
    m_started = true;
    m_cancelled = false;
}

void CProgressWindow::SetEntry(const char* name)
{
    CopyText(m_entry, sizeof(m_entry), name);
    m_entryChanged = true;
}

bool CProgressWindow::Update(uint64_t done, uint64_t total)
{
    m_done = done;
    m_total = total;
    return Pump();
}

bool CProgressWindow::Pump()
{
    if (!m_started || m_cancelled)
        return m_cancelled;
    uint32_t now = Now();
    // Unsigned subtraction stays right when the clock wraps: 0x00000004 - 0xFFFFFFFC is 8.
    if (now - m_pumpedAt < kRefreshEvery)
        return false;
    m_pumpedAt = now;
    if (!m_shown) {
        if (now - m_startedAt < kShowAfter)
            return false;
        m_shown = Appear();
        if (!m_shown) {
            // Nowhere to show anything: the rest of the run costs nothing.
            m_started = false;
            return false;
        }
        m_entryChanged = true;
    }
    Refresh();
    // Read again, as Refresh may have handled a cancel just now.
    return m_cancelled;
}

void CProgressWindow::Close()
{
    if (m_shown)
        Disappear();
    m_shown = false;
    m_started = false;
}

unsigned CProgressWindow::Filled() const
{
    if (m_total == 0 || m_done >= m_total)
        return m_total == 0 ? 0 : 1000;
    // In double, as m_done * 1000 could overflow 64 bits; 1 byte of 3 gives 333.
    return unsigned(double(m_done) * 1000.0 / double(m_total));
}
