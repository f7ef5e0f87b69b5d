// SPDX-License-Identifier: Zlib
// ChildEcho: the child program of the child-process tests. It shows what it
// was given and where it runs, then ends as asked:
//   ChildEcho CODE [ARG...]  prints "arg <ARG>" per argument and "env NAME
//                            <value>|unset" for SFX_CHILD_SET and
//                            SFX_CHILD_GONE, writes "stderr" to stderr,
//                            makes the file "here" in its current folder
//                            and exits with CODE
//   ChildEcho sleep          sleeps for a minute
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    if (std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    for (int i = 2; i < argc; ++i)
        std::printf("arg <%s>\n", argv[i]);
    for (const char* name : {"SFX_CHILD_SET", "SFX_CHILD_GONE"}) {
        const char* value = std::getenv(name);
        if (value)
            std::printf("env %s <%s>\n", name, value);
        else
            std::printf("env %s unset\n", name);
    }
    std::fprintf(stderr, "stderr\n");
    if (FILE* here = std::fopen("here", "wb"))
        std::fclose(here);
    return std::atoi(argv[1]);
}
