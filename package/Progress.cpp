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

// The bar's two halves: the join, then the extraction, each by its own
// bytes. The extraction's bytes are known only once the archive is
// joined; counted in one total, the bar would fill with the join and fall
// back to the middle when the extraction begins.
const int kStages = 2;
const uint64_t kStageSteps = 1 << 15;
uint64_t s_done[kStages];
uint64_t s_total[kStages];
int s_stage = -1;

// The steps of the bar's half that stage has done.
uint64_t StageSteps(int stage)
{
    if (stage > s_stage)
        return 0;
    uint64_t done = s_done[stage];
    uint64_t total = s_total[stage];
    if (done >= total)
        return kStageSteps;
    // done * kStageSteps must not overflow.
    while (total >= uint64_t(1) << 47) {
        done >>= 1;
        total >>= 1;
    }
    return done * kStageSteps / total;
}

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
    if (s_stage + 1 < kStages)
        ++s_stage;
    uint64_t& total = s_total[s_stage];
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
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
    if (s_stage < 0)
        return;
    uint64_t& done = s_done[s_stage];
    done = bytes > UINT64_MAX - done ? UINT64_MAX : done + bytes;
    if (s_window->Update(StageSteps(0) + StageSteps(1), kStages * kStageSteps))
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
