// SPDX-License-Identifier: Zlib
#include "package/RunAndWait.h"

#include <string.h>

#include "platform/ChildSignals.h"
#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "support/Error.h"

CProgramEnd RunAndWait(const char* path, const char* name, bool passArguments)
{
    if (!name) {
        const char* separator = strrchr(path, PATH_SEPARATOR);
        name = separator ? separator + 1 : path;
    }
    CStartRequest request;
    request.m_path = path;
    request.m_name = name;
    request.m_arguments = nullptr;
    request.m_argv = nullptr;
    if (passArguments && !GetOwnArguments(&request))
        RaiseError(CStr("Can not pass the arguments to ").Concat(path).Concat(".").m_text);

    // Signals are passed on from before the start, so that none is lost.
    CChildSignals signals;
    CStartedProcess process;
    StartResult started = StartProgram(request, &process);
    // Where installer detection is off, a setup program whose manifest
    // asks for administrator rights cannot be created directly: it is
    // started through the elevation prompt, and waited for all the same.
    if (started == START_NEEDS_ELEVATION)
        started = StartElevated(request, &process);
    if (started == START_BAD_ARGUMENT)
        RaiseError(CStr("Can not pass the arguments to ").Concat(path).Concat(".").m_text);
    if (started != START_OK)
        RaiseError(CStr("Can not execute ").Concat(path).m_text);
    signals.Watch(process);
    CProgramEnd end = WaitForProgram(&process);
    signals.Finish();
    return end;
}
