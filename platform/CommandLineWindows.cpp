// SPDX-License-Identifier: Zlib
#include "platform/CommandLine.h"

#include <new>
#include <windows.h>

#include "platform/WideText.h"

void RecordOwnArguments(int, char**)
{
}

bool GetOwnArguments(CStartRequest* request)
{
    static char* s_arguments; // made once, kept until the process ends
    if (!s_arguments) {
        // The program's name: quotes in it only group, so it ends at the
        // first blank outside them, as the C runtime reads it.
        const wchar_t* line = GetCommandLineW();
        bool quoted = false;
        while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
        int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, line, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0)
            return false;
        char* arguments = new (std::nothrow) char[size_t(size) + 1];
        if (!arguments || !FromWide(line, -1, arguments, size_t(size) + 1)) {
            delete[] arguments;
            return false;
        }
        s_arguments = arguments;
    }
    request->m_arguments = s_arguments;
    return true;
}
