// SPDX-License-Identifier: Zlib
/* Starts a program held at its first instruction, changes the file system
 * under it, lets it run and ends as it ends (POSIX).
 *
 *   held-start --swap PATH WITH -- PROGRAM [ARGUMENT]...
 *
 * The program is executed under ptrace, which stops it once the kernel has
 * loaded it and before any of its own code has run. Then PATH is renamed
 * to PATH.moved and WITH is copied to PATH, and the program goes on: what
 * a user who may write the folder can do to a program that has just
 * started. Exit code: the program's, 128 + its signal, or 125 when this
 * helper failed. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static int Fail(const char* what)
{
    fprintf(stderr, "held-start: %s: %s\n", what, strerror(errno));
    return 125;
}

static int Copy(const char* from, const char* to)
{
    int in = open(from, O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0)
        return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 0777);
    if (out < 0)
        return -1;
    char buffer[65536];
    ssize_t got;
    while ((got = read(in, buffer, sizeof(buffer))) > 0)
        if (write(out, buffer, (size_t)got) != got)
            return -1;
    close(in);
    return close(out);
}

int main(int argc, char** argv)
{
    if (argc < 6 || strcmp(argv[1], "--swap") != 0 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: held-start --swap PATH WITH -- PROGRAM [ARGUMENT]...\n");
        return 125;
    }
    const char* path = argv[2];
    const char* with = argv[3];
    pid_t child = fork();
    if (child < 0)
        return Fail("fork");
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
            _exit(125);
        execv(argv[5], argv + 5);
        _exit(125);
    }
    int status;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return Fail("the program did not stop at its start");
    char moved[4096];
    snprintf(moved, sizeof(moved), "%s.moved", path);
    if (rename(path, moved) != 0 || Copy(with, path) != 0) {
        kill(child, SIGKILL);
        return Fail("cannot swap the file");
    }
    if (ptrace(PTRACE_DETACH, child, NULL, NULL) != 0)
        return Fail("cannot let the program go on");
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return Fail("wait");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
