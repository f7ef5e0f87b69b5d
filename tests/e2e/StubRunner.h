// SPDX-License-Identifier: Zlib
// StubRunner: starts the real stub, the native build directly and the
// Windows build under Wine, and collects what it showed: its exit code, its
// error boxes (natively the "Error: <text>" lines on stderr, under Wine the
// relay trace of user32.MessageBoxA) and its output.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/ChildProcess.h"

namespace e2e {

namespace fs = std::filesystem;

enum class TargetKind { Native, Windows };

// One error box as the stub asked for it.
struct Box {
    std::string text;
    std::string caption;
    unsigned style = 0;
    bool hasOwner = false;
    bool truncated = false; // the trace cut the text short
};

struct RunResult {
    int exitCode = -1;  // -1 when the process did not exit by itself
    int signal = 0;     // the signal that ended it, natively
    bool timedOut = false;
    std::string output; // stdout
    std::string errors; // stderr; under Wine with the relay trace
    std::vector<Box> boxes;
    bool traced = true; // under Wine: the relay trace was active

    // Exit code, boxes and stderr, for failure messages.
    std::string Describe() const;
};

struct RunRequest {
    fs::path program;  // the first volume
    fs::path tempDir;  // TMPDIR natively, TMP and TEMP under Wine
    fs::path logDir;   // stdout and stderr are written here
    fs::path cwd;      // the current directory, when not empty
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // values in the target's form
};

// A started stub; Wait collects it.
struct Started {
    pid_t pid = -1;
    std::shared_ptr<sfxtest::ChildProcess> child;
};

class Target {
public:
    explicit Target(TargetKind kind);

    TargetKind Kind() const { return m_kind; }
    const char* Name() const { return m_kind == TargetKind::Native ? "Native" : "Windows"; }

    // Why the target's binaries cannot be used, or empty when they can.
    std::string Missing() const;

    const fs::path& Stub() const { return m_stub; }
    // The test build of the stub, whose system calls the environment can
    // make fail (SFX_FAULT; platform/FaultInjection.h).
    const fs::path& TestStub() const { return m_testStub; }
    const fs::path& SetupProgram() const { return m_setup; }
    std::string SetupName() const { return m_kind == TargetKind::Native ? "setup" : "setup.exe"; }
    std::string FirstVolumeName() const { return m_kind == TargetKind::Native ? "install" : "install.exe"; }
    char Separator() const { return m_kind == TargetKind::Native ? '/' : '\\'; }

    // A path as the stub sees it: natively unchanged, under Wine on drive Z:.
    std::string HostPath(const fs::path& path) const;
    // A relative entry name with the target's separators.
    std::string HostName(const std::string& relative) const;

    Started Start(const RunRequest& request) const;
    // Waits at most timeoutSeconds, then kills the process.
    RunResult Wait(const Started& started, int timeoutSeconds = 60) const;
    RunResult Run(const RunRequest& request) const { return Wait(Start(request)); }

private:
    TargetKind m_kind;
    fs::path m_stub;
    fs::path m_testStub;
    fs::path m_setup;
};

// text as the native stub writes it on stderr: control characters and
// bytes that are no UTF-8 (and C1 controls) escaped as \xNN.
std::string TerminalForm(const std::string& text);

// The boxes of "Error: <text>" lines on the native stub's stderr, their
// escapes undone.
std::vector<Box> ParseStderrBoxes(const std::string& errors);

// The user32.MessageBoxA calls in a Wine relay trace.
std::vector<Box> ParseRelayBoxes(const std::string& trace);

} // namespace e2e
