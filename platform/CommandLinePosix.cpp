// SPDX-License-Identifier: Zlib
#include "platform/CommandLine.h"

namespace {

char** s_arguments; // argv + 1, null-ended by the system

} // namespace

void RecordOwnArguments(int argc, char** argv)
{
    s_arguments = argc > 0 && argv ? argv + 1 : nullptr;
}

bool GetOwnArguments(CStartRequest* request)
{
    static const char* const kNone[] = {nullptr};
    request->m_argv = s_arguments ? s_arguments : kNone;
    return true;
}
