// SPDX-License-Identifier: Zlib
// Progress: one status line, rewritten in place, for work that takes long;
// shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mkpackage {

class Progress {
public:
    // Shows nothing unless enabled (a terminal on stdout and no --quiet).
    explicit Progress(bool enabled) : m_enabled(enabled) {}
    ~Progress() { Done(); }

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Bytes done of total for the step named what; drawn at most ten times
    // a second, and always when the step completes.
    void Update(const std::string& what, uint64_t done, uint64_t total);

    // Ends the status line, if one is shown.
    void Done();

    // True when stdout is a terminal.
    static bool IsTerminal();

private:
    bool m_enabled;
    bool m_shown = false;
    size_t m_width = 0;
    std::chrono::steady_clock::time_point m_last;
};

// A step's progress callback: stops an interrupted run (CheckInterrupt)
// and updates the status line.
struct ProgressStep {
    Progress& progress;
    std::string what;
    void operator()(uint64_t done, uint64_t total) const;
};

// The writer's callback form of a ProgressStep given as context.
void OnWritten(uint64_t written, uint64_t total, void* context);

} // namespace mkpackage
