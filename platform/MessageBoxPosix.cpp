#include "platform/MessageBox.h"

#include <string.h>
#include <unistd.h>

namespace {

// The length of the UTF-8 sequence at text (strict form, no C1 control),
// or 0 when the byte there starts none.
size_t PrintableSequence(const unsigned char* text)
{
    unsigned char lead = text[0];
    size_t count;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        if (lead == 0xC2)
            low = 0xA0; // U+0080..U+009F are controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < count; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return count;
}

class CLine {
public:
    CLine() : m_used(0) {}
    ~CLine() { Flush(); }

    void Add(const char* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (m_used == sizeof(m_buffer))
                Flush();
            m_buffer[m_used++] = bytes[i];
        }
    }

    void Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            ssize_t written = write(STDERR_FILENO, m_buffer + done, m_used - done);
            if (written <= 0)
                break;
            done += size_t(written);
        }
        m_used = 0;
    }

private:
    char m_buffer[512];
    size_t m_used;
};

} // namespace

void ShowErrorBox(const char* text, const char* caption)
{
    static const char kHex[] = "0123456789abcdef";
    if (!text)
        text = "";
    CLine line;
    line.Add(caption ? caption : "", strlen(caption ? caption : ""));
    line.Add(": ", 2);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        size_t sequence = *p >= 0x80 ? PrintableSequence(p) : 0;
        if (sequence > 0) {
            line.Add(reinterpret_cast<const char*>(p), sequence);
            p += sequence;
        } else if (*p == '\n' || (*p >= 0x20 && *p < 0x7F)) {
            line.Add(reinterpret_cast<const char*>(p), 1);
            ++p;
        } else {
            const char escaped[4] = {'\\', 'x', kHex[*p >> 4], kHex[*p & 15]};
            line.Add(escaped, 4);
            ++p;
        }
    }
    size_t length = strlen(text);
    if (length == 0 || text[length - 1] != '\n')
        line.Add("\n", 1);
}
