// SPDX-License-Identifier: Zlib
#include "Progress.h"

#include <cstdio>

#include "HostFiles.h"
#include "Interrupt.h"

namespace mkpackage {

// Draws one status line on stdout and gives long steps a point at which they can be stopped. A
// ProgressStep first checks for an interrupt and then hands its name and byte counts to
// Progress::Update; OnWritten leads a plain callback to the same call. Update keeps the width and
// time of the last drawing for the next one, and Done ends the line so that later output starts on
// its own.
void ProgressStep::operator()(uint64_t done, uint64_t total) const
{
    CheckInterrupt();
    progress.Update(what, done, total);
}

// The context must point to a ProgressStep that outlives the writing, not to a Progress.
void OnWritten(uint64_t written, uint64_t total, void* context)
{
    (*static_cast<ProgressStep*>(context))(written, total);
}

bool Progress::IsTerminal()
{
    return host::OutputIsTerminal();
}

void Progress::Update(const std::string& what, uint64_t done, uint64_t total)
{
    if (!m_enabled)
        return;
    auto now = std::chrono::steady_clock::now();
    // The first drawing and the one at completion pass this limit, so a short step still shows its
    // end.
    if (m_shown && done < total && now - m_last < std::chrono::milliseconds(100))
        return;
    m_last = now;
    const double kMiB = 1024.0 * 1024.0;
    char line[160];
    // A total of 0 counts as complete, which also avoids dividing by zero.
    int percent = total ? int(done * 100 / total) : 100;
    int length = std::snprintf(line, sizeof(line), "%s: %.1f of %.1f MiB (%d%%)", what.c_str(), double(done) / kMiB,
                               double(total) / kMiB, percent);
    size_t width = length > 0 ? size_t(length) : 0;
    // Blanks over what is left of a longer line before.
    std::printf("\r%s%*s", line, int(m_width > width ? m_width - width : 0), "");
    std::fflush(stdout);
    m_width = width;
    m_shown = true;
}

void Progress::Done()
{
    if (!m_shown)
        return;
    std::printf("\n");
    std::fflush(stdout);
    // With both reset, a second Done, such as the destructor's, prints nothing, and the next step
    // draws at once without padding.
    m_shown = false;
    m_width = 0;
}

} // namespace mkpackage
