// SPDX-License-Identifier: Zlib
/* The sample setup program: reports where it runs, what it was given and
 * what it finds below its current directory, and ends.
 *
 * The report goes to stdout and, when SFX_SETUP_REPORT names a file, to
 * that file as well (a console program started by the Windows stub has no
 * console to print to). Each found file is listed with its size and CRC-32,
 * so a report can be checked against the packed source.
 *
 * SFX_SETUP_EXIT sets the exit code; SFX_SETUP_SLEEP_MS makes it wait
 * before it reports, for tests that stop the stub while it waits. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define getcwd _getcwd
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

static FILE* s_outputs[2];
static int s_outputCount;

static void Say(const char* format, const char* a, unsigned long b, unsigned long c)
{
    for (int i = 0; i < s_outputCount; ++i)
        fprintf(s_outputs[i], format, a, b, c);
}

/* A file's CRC-32 and its size, which may pass 4 GiB (unsigned long has
 * 32 bits on Windows); the file is read a part at a time and taken eight
 * bytes a step (a table for each of the eight), as installs of several
 * GiB are reported too. */
static unsigned long Crc32(const char* path, unsigned long long* size)
{
    static uint32_t table[8][256];
    if (!table[0][1]) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            table[0][n] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (int n = 0; n < 256; ++n)
                table[k][n] = table[k - 1][n] >> 8 ^ table[0][table[k - 1][n] & 0xFF];
    }
    uint32_t crc = 0xFFFFFFFFU;
    *size = 0;
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        const unsigned char* at = buffer;
        size_t left = got;
        for (; left >= 8; left -= 8, at += 8) {
            crc ^= (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
            crc = table[7][crc & 0xFF] ^ table[6][crc >> 8 & 0xFF] ^ table[5][crc >> 16 & 0xFF] ^
                  table[4][crc >> 24] ^ table[3][at[4]] ^ table[2][at[5]] ^ table[1][at[6]] ^ table[0][at[7]];
        }
        for (; left > 0; --left, ++at)
            crc = table[0][(crc ^ *at) & 0xFF] ^ crc >> 8;
        *size += got;
    }
    fclose(file);
    return (unsigned long)(crc ^ 0xFFFFFFFFU);
}

/* value in decimal: the C runtime of Windows does not print every 64-bit
 * form that C99 names. */
static const char* Decimal(unsigned long long value, char* text, size_t length)
{
    char* at = text + length - 1;
    *at = '\0';
    do {
        *--at = (char)('0' + value % 10);
        value /= 10;
    } while (value && at > text);
    return at;
}

/* Lists the files below dir; relative is dir's path from the start, with
 * '/' as separator in the report on every target. */
static void List(const char* dir, const char* relative)
{
    char path[4096], name[4096];
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    snprintf(path, sizeof(path), "%s\\*", dir);
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const char* entry = found.cFileName;
        int isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    DIR* search = opendir(dir);
    if (!search)
        return;
    struct dirent* item;
    while ((item = readdir(search)) != NULL) {
        const char* entry = item->d_name;
        struct stat info;
        snprintf(path, sizeof(path), "%s/%s", dir, entry);
        int isDir = stat(path, &info) == 0 && S_ISDIR(info.st_mode);
#endif
        if (!strcmp(entry, ".") || !strcmp(entry, ".."))
            continue;
#ifdef _WIN32
        snprintf(path, sizeof(path), "%s\\%s", dir, entry);
#endif
        snprintf(name, sizeof(name), "%s%s%s", relative, *relative ? "/" : "", entry);
        if (isDir) {
            Say("dir %s\n", name, 0, 0);
            List(path, name);
        } else {
            unsigned long long size;
            unsigned long crc = Crc32(path, &size);
            char digits[24], line[4096 + 24];
            snprintf(line, sizeof(line), "%s %s", name, Decimal(size, digits, sizeof(digits)));
            Say("file %s %08lx\n", line, crc, 0);
        }
#ifdef _WIN32
    } while (FindNextFileA(search, &found));
    FindClose(search);
#else
    }
    closedir(search);
#endif
}

int main(int argc, char** argv)
{
    const char* sleepMs = getenv("SFX_SETUP_SLEEP_MS");
    if (sleepMs) {
#ifdef _WIN32
        Sleep((DWORD)atol(sleepMs));
#else
        usleep((useconds_t)atol(sleepMs) * 1000);
#endif
    }
    s_outputs[s_outputCount++] = stdout;
    const char* reportPath = getenv("SFX_SETUP_REPORT");
    FILE* report = reportPath ? fopen(reportPath, "a") : NULL;
    if (report)
        s_outputs[s_outputCount++] = report;

    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        strcpy(cwd, "?");
    Say("setup %s\n", argv[0], 0, 0);
    Say("cwd %s\n", cwd, 0, 0);
    Say("argc %s%lu\n", "", (unsigned long)argc, 0);
    for (int i = 1; i < argc; ++i)
        Say("arg %s\n", argv[i], 0, 0);
    List(".", "");
    Say("end%s\n", "", 0, 0);
    if (report)
        fclose(report);
    const char* exitCode = getenv("SFX_SETUP_EXIT");
    return exitCode ? atoi(exitCode) : 0;
}
