// The line the stub writes where a person or script reads it: the console
// message of a run without boxes, on both targets.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "platform/Console.h"
#include "platform/Platform.h"

using namespace sfxtest;

namespace {

// Standard error led to a file for the life of the object.
class CRedirectedStderr {
public:
#ifdef _WIN32
    explicit CRedirectedStderr(const std::string& path)
        : m_saved(GetStdHandle(STD_ERROR_HANDLE)),
          m_file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr))
    {
        SetStdHandle(STD_ERROR_HANDLE, m_file);
    }
    ~CRedirectedStderr()
    {
        SetStdHandle(STD_ERROR_HANDLE, m_saved);
        CloseHandle(m_file);
    }

private:
    HANDLE m_saved;
    HANDLE m_file;
#else
    explicit CRedirectedStderr(const std::string& path) : m_saved(dup(2))
    {
        int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fflush(stderr);
        dup2(descriptor, 2);
        close(descriptor);
    }
    ~CRedirectedStderr()
    {
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved;
#endif
};

TEST(ConsoleContract, MessageIsOneSafeLineOnStandardError)
{
    ScratchFolder scratch;
    const std::string path = scratch / "stderr.txt";
    {
        CRedirectedStderr redirected(path);
        EXPECT_TRUE(WriteConsoleMessage("Can not get file name.\n", "Error"));
        EXPECT_TRUE(WriteConsoleMessage("Archive is bad or corrupted.\nCan not get file info.", "Error"));
        EXPECT_TRUE(WriteConsoleMessage("File \x1b[2K\rOK\x07 caf\xC3\xA9 \xE3\x83\x87 \xC2\x9B \xFF.", "Error"));
    }
    const std::string end = PATH_SEPARATOR == '\\' ? "\r\n" : "\n";
    EXPECT_EQ(ReadFile(path), "Error: Can not get file name." + end +                            //
                                  "Error: Archive is bad or corrupted." + end + "Can not get file info." + end +
                                  "Error: File \\x1b[2K\\x0dOK\\x07 caf\xC3\xA9 \xE3\x83\x87 \\xc2\\x9b \\xff." + end);
}

} // namespace
