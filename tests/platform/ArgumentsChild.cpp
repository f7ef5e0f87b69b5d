// SPDX-License-Identifier: Zlib
// The program that the contract test starts to see its arguments: writes
// arguments.txt into its current directory, one line for each of
//   own TEXT    Windows: what GetOwnArguments gives, the text as it is
//   own ARG     POSIX: each argument GetOwnArguments gives
//   split ARG   Windows: each argument SplitArgument takes from that text
//   argv ARG    each argument as the C runtime gave it to main
#include <stdio.h>
#include <string.h>

#include "platform/CommandLine.h"

int main(int argc, char** argv)
{
    RecordOwnArguments(argc, argv);
    CStartRequest request = {nullptr, nullptr, nullptr, nullptr};
    if (!GetOwnArguments(&request))
        return 3;
    FILE* out = fopen("arguments.txt", "wb");
    if (!out)
        return 2;
    if (request.m_arguments) {
        fprintf(out, "own %s\n", request.m_arguments);
        char* argument = new char[strlen(request.m_arguments) + 1];
        for (const char* rest = request.m_arguments; (rest = SplitArgument(rest, argument)) != nullptr;)
            fprintf(out, "split %s\n", argument);
        delete[] argument;
    }
    for (const char* const* own = request.m_argv; own && *own; ++own)
        fprintf(out, "own %s\n", *own);
    for (int i = 1; i < argc; ++i)
        fprintf(out, "argv %s\n", argv[i]);
    return fclose(out) == 0 ? 0 : 2;
}
