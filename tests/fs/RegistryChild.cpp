// SPDX-License-Identifier: Zlib
// A child process for the tests of the working folder and the exit-time
// clean-up. It makes files and folders the way the stub does (MakeTempName,
// MakeDirectories, a file opened with "wb" and registered before its first
// byte), in the temporary directory that its environment names, writes a
// report of what it made, and ends as its mode says.
//
//   RegistryChild MODE REPORT [RELEASE]
//
//   clean       files in its working folder and in folders that it makes
//               there (over 20 registrations, one path twice); first plants
//               a file of its archive's name in the temporary directory
//               itself; exits
//   foreign     as clean, and leaves a file that it does not register in
//               one of its folders, as a setup program would; exits
//   clash-file  plants a file under the working folder's first name before
//               the first MakeTempName; exits
//   clash-dir   the same with a folder holding a file
//   clash-links symbolic links under the first three names: dangling, to a
//               folder, dangling again (POSIX)
//   hold        waits until the file RELEASE exists, then exits
//   signal      waits until a signal ends it (POSIX)
//   registries  as signal, with a second registry alive that holds a file
//               of its own, after a third one came and went
//
// The report has one "kind text" line per item, kinds: pid (decimal), temp,
// work, name (in the order made), file (registered), dir (made by
// MakeDirectories), foreign (planted or left, never registered), present
// (1 when every registered file and made folder was on disk just before
// the end). It is written under another name and renamed, so it is
// complete once it exists. Exit code 0, or 2 when something did not work.
#include <chrono>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fs/File.h"
#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "fs/TempName.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "harness/TempNameForm.h"

namespace {

const std::string kSeparator(1, PATH_SEPARATOR);

struct Report {
    std::vector<std::string> lines;
    std::vector<std::string> registered;
    std::vector<std::string> made;
    bool failed = false;

    void Add(const std::string& kind, const std::string& text) { lines.push_back(kind + " " + text); }

    bool Write(const std::string& path)
    {
        std::string part = path + ".part";
        FILE* out = fopen(part.c_str(), "wb");
        if (!out)
            return false;
        for (const std::string& line : lines)
            fprintf(out, "%s\n", line.c_str());
        return fclose(out) == 0 && rename(part.c_str(), path.c_str()) == 0;
    }
};

// A file that no stub code knows of.
void Plant(Report& report, const std::string& path)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) {
        report.failed = true;
        return;
    }
    fputs("theirs", out);
    fclose(out);
    report.Add("foreign", path);
}

// A file made as the stub makes its files: registered right before it is
// created.
void MakeRegisteredFile(Report& report, const std::string& path)
{
    if (!RegisterTempFile(CStr(path.c_str()))) {
        report.failed = true;
        return;
    }
    CFile out(CreateNewFile(path.c_str(), 0644, nullptr));
    if (!out.IsOpen()) {
        report.failed = true;
        return;
    }
    if (!RecordTempFileIdentity(out, path.c_str())) {
        report.failed = true;
        return;
    }
    out.Close();
    report.Add("file", path);
    report.registered.push_back(path);
}

// Folders made with MakeDirectories; made lists the ones that must be new.
void MakeFolders(Report& report, const std::string& path, int32_t expected, const std::vector<std::string>& made)
{
    if (MakeDirectories(path.c_str()) != expected)
        report.failed = true;
    for (const std::string& folder : made) {
        report.Add("dir", folder);
        report.made.push_back(folder);
    }
}

void WaitForever()
{
    for (;;) {
#ifndef _WIN32
        pause();
#else
        std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string reportPath = argv[2];
    const std::string releasePath = argc > 3 ? argv[3] : "";

    Report report;
    char tempBuffer[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, tempBuffer);
    const std::string temp = tempBuffer;
    const std::string firstName = FirstTempName(unsigned(GetCurrentProcessId()));
    report.Add("pid", std::to_string(GetCurrentProcessId()));
    report.Add("temp", temp);

    bool full = mode == "clean" || mode == "foreign";
    if (full)
        Plant(report, temp + firstName + "zip");
    if (mode == "clash-file")
        Plant(report, temp + firstName + "tmp");
#ifndef _WIN32
    if (mode == "clash-links") {
        const std::string away = temp + firstName + "away";
        if (MakeFolder(away.c_str()) != 0 || symlink((temp + "nowhere").c_str(), (temp + firstName + "tmp").c_str()) != 0 ||
            symlink(away.c_str(), (temp + firstName + "1tmp").c_str()) != 0 ||
            symlink("nowhere", (temp + firstName + "2tmp").c_str()) != 0)
            report.failed = true;
    }
#endif
    if (mode == "clash-dir") {
        if (MakeFolder((temp + firstName + "tmp").c_str()) != 0)
            report.failed = true;
        Plant(report, temp + firstName + "tmp" + kSeparator + "theirs.txt");
    }

    CStr name = MakeTempName();
    if (name.Length() == 0)
        return 2;
    report.Add("name", name.m_text);
    std::string work = GetDirectoryPart(name.m_text).m_text;
    work.pop_back();
    report.Add("work", work);
    report.made.push_back(work);
    MakeRegisteredFile(report, std::string(name.m_text) + "zip");

    if (full) {
        report.Add("name", MakeTempName().m_text);
        const std::string sub = work + kSeparator + "sub";
        const std::string deeper = sub + kSeparator + "deeper";
        MakeFolders(report, deeper + kSeparator, 1, {sub, deeper});
        MakeRegisteredFile(report, sub + kSeparator + "a.txt");
        MakeRegisteredFile(report, deeper + kSeparator + "b.txt");
        RegisterTempFile(CStr((deeper + kSeparator + "b.txt").c_str())); // twice
        {
            CFile again(OpenForReading((deeper + kSeparator + "b.txt").c_str()));
            RecordTempFileIdentity(again, (deeper + kSeparator + "b.txt").c_str());
        }
        const std::string many = work + kSeparator + "many";
        MakeFolders(report, many, 0, {many});
        for (int i = 0; i < 25; ++i)
            MakeRegisteredFile(report, many + kSeparator + "f" + std::to_string(i) + ".dat");
    }
    if (mode == "foreign") {
        const std::string keep = work + kSeparator + "keep";
        MakeFolders(report, keep + kSeparator, 1, {keep});
        MakeRegisteredFile(report, keep + kSeparator + "x.txt");
        Plant(report, keep + kSeparator + "setup.log");
    }
    if (mode == "hold" || mode == "signal" || mode == "registries") {
        const std::string sub = work + kSeparator + "sub";
        MakeFolders(report, sub + kSeparator, 1, {sub});
        MakeRegisteredFile(report, sub + kSeparator + "a.txt");
    }
    if (mode == "registries") {
        // One that comes and goes must not take the process-wide clean-up
        // with it; one that lives on is cleaned up as well.
        {
            TempFileRegistry passing;
            passing.AddFile(CStr((work + kSeparator + "passing.txt").c_str()));
        }
        TempFileRegistry* other = new TempFileRegistry;
        const std::string path = work + kSeparator + "other.txt";
        if (!other->AddFile(CStr(path.c_str())))
            report.failed = true;
        FILE* out = fopen(path.c_str(), "wb");
        if (!out || fclose(out) != 0)
            report.failed = true;
        report.Add("file", path);
        report.registered.push_back(path);
    }

    bool present = true;
    for (const std::string& path : report.registered)
        present = present && FileExists(path.c_str());
    for (const std::string& path : report.made)
        present = present && DirectoryExists(path.c_str());
    report.Add("present", present ? "1" : "0");
    if (!report.Write(reportPath) || report.failed)
        return 2;

    if (mode == "hold") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!FileExists(releasePath.c_str()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mode == "signal" || mode == "registries")
        WaitForever();
    return 0;
}
