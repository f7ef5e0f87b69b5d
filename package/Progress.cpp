// SPDX-License-Identifier: Zlib
#include "package/Progress.h"

#include <new>
#include <string.h>

#include "package/PackageTail.h"
#include "package/RunOptions.h"
#include "platform/Platform.h"
#include "platform/ProgressWindow.h"

namespace {

// Made only for a package that asks for it.
CProgressWindow* s_window;
uint64_t s_done;
uint64_t s_total;

} // namespace

void StartProgress(const char* title, const char* firstVolume)
{
    if (!HasRunOption(PACKAGE_OPTION_PROGRESS) || HasRunOption(PACKAGE_OPTION_UNATTENDED) || s_window)
        return;
    // Without a window the run goes on as without the option.
    s_window = new (std::nothrow) CProgressWindow();
    if (!s_window)
        return;
    if (!title || !*title) {
        const char* separator = strrchr(firstVolume, PATH_SEPARATOR);
        title = separator ? separator + 1 : firstVolume;
    }
    s_window->Start(title);
}

void AddProgressTotal(uint64_t bytes)
{
    s_total = bytes > UINT64_MAX - s_total ? UINT64_MAX : s_total + bytes;
}

void SetProgressEntry(const char* name)
{
    if (s_window)
        s_window->SetEntry(name);
}

void AdvanceProgress(uint64_t bytes)
{
    if (!s_window)
        return;
    s_done += bytes;
    if (s_window->Update(s_done, s_total))
        RaiseCancel();
}

void CloseProgress()
{
    delete s_window;
    s_window = nullptr;
}

bool AskForMissingVolume(const char* volume, const char* firstVolume)
{
    if (!s_window)
        return false;
    CStr message(volume);
    message.Append(" is missing. Put it beside ");
    message.Append(firstVolume);
    message.Append(" and choose Retry.");
    CProgressWindow::Answer answer = s_window->AskForMissingVolume(message.m_text);
    if (answer == CProgressWindow::CANCEL)
        RaiseCancel();
    return answer == CProgressWindow::RETRY;
}

void RaiseCancel()
{
    CloseProgress();
    RaiseError("");
}

bool IsCancel(const CError& error)
{
    return error.m_message.Length() == 0;
}
