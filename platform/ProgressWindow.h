// SPDX-License-Identifier: Zlib
// What the user sees while the stub joins and extracts a package that asks
// for it: on Windows a small window, on POSIX one line on a terminal.
//
// Nothing shows before half a second has passed since Start, so a quick
// run shows nothing at all. The caller's copy and inflate loops call
// Update (or Pump) at least every 50 ms; a call costs a clock reading
// unless some 20 ms have passed since the last one that did more, which
// then draws what changed and handles the window's messages. The object
// runs on the caller's thread and makes no thread of its own.
//
// Windows: a window of user32 and gdi32 alone, its caption the title,
// then the line "Extracting <entry>", a bar of the bytes done of the total
// and a Cancel button; sized for the DPI of the monitor it is on, and again
// when that changes. The Cancel button, Esc and closing the window cancel.
// POSIX: on a terminal (stderr), the line "<title>: NN% Extracting <entry>"
// drawn over itself and cut to the terminal's width, names escaped as the
// error line's are (TerminalText.h); nothing when stderr is no terminal,
// and no cancelling (a signal ends the run, and takes the line away first:
// EraseProgressLine).
//
// The common part is in ProgressWindow.cpp, each target's own in
// ProgressWindowPosix.cpp and ProgressWindowWindows.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CProgressWindow {
public:
    CProgressWindow();
    ~CProgressWindow(); // closes

    CProgressWindow(const CProgressWindow&) = delete;
    CProgressWindow& operator=(const CProgressWindow&) = delete;

    // Starts the half-second clock. title: UTF-8; the caller gives the
    // package's file name where the publisher gave no title.
    void Start(const char* title);

    // The entry now being worked on (UTF-8): "Extracting <name>"; an empty
    // name shows no line. A long name keeps its end.
    void SetEntry(const char* name);

    // done bytes of total (either may change at any call; done past total
    // fills the bar), then Pump.
    bool Update(uint64_t done, uint64_t total);

    // Shows the window once half a second has passed, draws what changed
    // and handles the window's messages; true once the user has cancelled
    // (and from then on).
    bool Pump();

    bool IsCancelled() const { return m_cancelled; }
    bool IsShown() const { return m_shown; }

    // Asks the user to put a missing volume back (message: the whole text).
    // Windows: a box with Retry and Cancel and the warning icon, the title
    // as its caption, owned by the window when it shows. POSIX, or a box
    // that cannot be shown: nobody is asked.
    enum Answer { NOT_ASKED, RETRY, CANCEL };
    Answer AskForMissingVolume(const char* message);

    // Takes the window or line away (before the setup program starts);
    // Start begins anew.
    void Close();

private:
    friend class CProgressWindowSystem; // the target's window procedure

    enum { TEXT_SIZE = 1024 };

    // The target's part: Appear makes the window or line (false: nothing to
    // show here), Refresh draws what changed and handles messages,
    // Disappear takes it away; Now is a millisecond clock.
    bool Appear();
    void Refresh();
    void Disappear();
    static uint32_t Now();

    // How much of the bar the bytes fill, in thousandths.
    unsigned Filled() const;

    char m_title[TEXT_SIZE]; // UTF-8, terminated, cut to fit
    char m_entry[TEXT_SIZE];
    uint64_t m_done;
    uint64_t m_total;
    uint32_t m_startedAt; // Now() at Start
    uint32_t m_pumpedAt;  // Now() at the last Refresh
    bool m_started;
    bool m_shown;
    bool m_cancelled;
    bool m_entryChanged;
    unsigned m_drawn; // Windows: bar pixels drawn; POSIX: the percentage shown
    int m_dpi;        // Windows: the window's dots per inch
    int m_lineHeight; // Windows: the font's line height, in pixels
    void* m_window;   // Windows: the window, its Cancel button, the font
    void* m_button;
    void* m_font;
};

// POSIX: erases the progress line if one is on the terminal, for a signal
// that ends the run while it shows; safe in a signal handler. Nothing on
// Windows, where the window goes with the process.
void EraseProgressLine();
