#include "StubRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The environment of a run: ours without anything that steers the stub,
// Wine or the setup program, and then the run's own settings.
std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& added)
{
    static const char* const kDropped[] = {"TMPDIR=", "TMP=", "TEMP=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                           "SFX_SETUP_", "WINE"};
    std::vector<std::string> env;
    for (char** item = environ; *item; ++item) {
        std::string entry = *item;
        bool dropped = false;
        for (const char* prefix : kDropped)
            dropped = dropped || StartsWith(entry, prefix);
        if (!dropped)
            env.push_back(entry);
    }
    for (const auto& setting : added)
        env.push_back(setting.first + "=" + setting.second);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Parses a string as Wine's debugstr_a prints it, from the opening quote;
// pos ends after the closing quote (and a "..." of a cut text).
bool ParseTraceString(const std::string& line, size_t& pos, std::string& text, bool& truncated)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    text.clear();
    while (pos < line.size() && line[pos] != '"') {
        char c = line[pos++];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        switch (e) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'x':
            if (pos + 2 > line.size())
                return false;
            text += char(std::stoi(line.substr(pos, 2), nullptr, 16));
            pos += 2;
            break;
        default:
            if (e >= '0' && e <= '7') { // octal, as older Wine versions print
                if (pos + 2 > line.size())
                    return false;
                text += char(std::stoi(line.substr(pos - 1, 3), nullptr, 8));
                pos += 2;
            } else {
                text += e; // \\ and \"
            }
        }
    }
    if (pos >= line.size())
        return false;
    ++pos;
    truncated = line.compare(pos, 3, "...") == 0;
    if (truncated)
        pos += 3;
    return true;
}

bool ParseHex(const std::string& line, size_t& pos, unsigned long& value)
{
    size_t start = pos;
    while (pos < line.size() && isxdigit(static_cast<unsigned char>(line[pos])))
        ++pos;
    if (pos == start)
        return false;
    value = std::stoul(line.substr(start, pos - start), nullptr, 16);
    return true;
}

bool Expect(const std::string& line, size_t& pos, char c)
{
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

std::string EscapeForDisplay(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::atomic<int> s_runNumber{0};

} // namespace

bool HaveWindowsTarget()
{
    return SFX_E2E_WINDOWS != 0;
}

std::string RunResult::Describe() const
{
    std::ostringstream text;
    text << "exit code " << exitCode;
    if (signal)
        text << ", signal " << signal;
    if (timedOut)
        text << ", timed out";
    text << ", " << boxes.size() << " box(es)";
    for (const Box& box : boxes)
        text << "\n  [" << box.caption << "] \"" << EscapeForDisplay(box.text) << "\" style " << std::hex
             << box.style << std::dec;
    if (!traced)
        text << "\n  (no relay trace: the Wine prefix does not trace MessageBoxA)";
    std::string shownErrors = errors.size() > 2000 ? errors.substr(errors.size() - 2000) : errors;
    text << "\nstderr:\n" << shownErrors;
    return text.str();
}

Target::Target(TargetKind kind) : m_kind(kind)
{
    if (kind == TargetKind::Native) {
        m_stub = SFX_E2E_NATIVE_STUB;
        m_setup = SFX_E2E_NATIVE_SETUP;
    } else {
        m_stub = SFX_E2E_WINDOWS_STUB;
        m_setup = SFX_E2E_WINDOWS_SETUP;
    }
}

std::string Target::Missing() const
{
    for (const fs::path& file : {m_stub, m_setup})
        if (!fs::is_regular_file(file))
            return "missing " + file.string() +
                   (m_kind == TargetKind::Windows ? " (build and install the win32 preset first)" : "");
    return "";
}

std::string Target::HostPath(const fs::path& path) const
{
    std::string text = fs::absolute(path).lexically_normal().string();
    if (m_kind == TargetKind::Native)
        return text;
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return "Z:" + text;
}

std::string Target::HostName(const std::string& relative) const
{
    std::string text = relative;
    for (char& c : text)
        if (c == '/' || c == '\\')
            c = Separator();
    return text;
}

Started Target::Start(const RunRequest& request) const
{
    int number = ++s_runNumber;
    Started started;
    started.outPath = request.logDir / ("run" + std::to_string(number) + ".out");
    started.errPath = request.logDir / ("run" + std::to_string(number) + ".err");

    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> settings = request.env;
    if (m_kind == TargetKind::Native) {
        argv.push_back(request.program.string());
        argv.insert(argv.end(), request.args.begin(), request.args.end());
        settings.emplace_back("TMPDIR", request.tempDir.string());
    } else {
        // Wine takes TMP and TEMP from the prefix, not from the Unix
        // environment: cmd sets them for the stub. cmd strips the outer
        // quotes that Wine puts around this one argument; quotes inside
        // would reach cmd escaped, so nothing here may need them.
        std::string program = HostPath(request.program);
        std::string temp = HostPath(request.tempDir);
        if (program.find(' ') != std::string::npos)
            throw std::invalid_argument("a program path under Wine cannot hold a space: " + program);
        std::string command = "set TMP=" + temp + "&& set TEMP=" + temp + "&& " + program;
        for (const std::string& arg : request.args) {
            if (arg.find_first_of(" \"&|<>^%") != std::string::npos)
                throw std::invalid_argument("an argument under Wine must be a plain word: " + arg);
            command += " " + arg;
        }
        argv = {"wine", "cmd", "/c", command};
        settings.emplace_back("WINEPREFIX", SFX_E2E_WINEPREFIX);
        settings.emplace_back("WINEARCH", "win32");
        settings.emplace_back("WINEDEBUG", "+relay");
        settings.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    }
    std::vector<std::string> env = BuildEnvironment(settings);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!request.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
    int result = m_kind == TargetKind::Native
        ? posix_spawn(&started.pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data())
        : posix_spawnp(&started.pid, "wine", &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(result));
    return started;
}

RunResult Target::Wait(const Started& started, int timeoutSeconds) const
{
    RunResult result;
    int status = 0;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t done = waitpid(started.pid, &status, WNOHANG);
        if (done == started.pid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + strerror(errno));
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > timeoutSeconds) {
            kill(started.pid, SIGKILL);
            waitpid(started.pid, &status, 0);
            result.timedOut = true;
            break;
        }
        usleep(5000);
    }
    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.output = ReadAll(started.outPath);
    result.errors = ReadAll(started.errPath);
    if (m_kind == TargetKind::Native) {
        result.boxes = ParseStderrBoxes(result.errors);
    } else {
        result.boxes = ParseRelayBoxes(result.errors);
        result.traced = result.errors.find("RelayInclude") != std::string::npos;
    }
    return result;
}

std::vector<Box> ParseStderrBoxes(const std::string& errors)
{
    // MessageBoxA prints "<caption>: <text>\n"; a text may span lines.
    std::vector<Box> boxes;
    size_t pos = 0;
    while (pos < errors.size()) {
        size_t start = errors.compare(pos, 7, "Error: ") == 0 ? pos : errors.find("\nError: ", pos);
        if (start == std::string::npos)
            break;
        if (start != pos)
            ++start;
        size_t next = errors.find("\nError: ", start + 7);
        size_t end = next == std::string::npos ? errors.size() : next + 1;
        Box box;
        box.caption = "Error";
        box.style = 0x10;
        box.text = errors.substr(start + 7, end - start - 7);
        if (!box.text.empty() && box.text.back() == '\n')
            box.text.pop_back();
        boxes.push_back(box);
        pos = end;
    }
    return boxes;
}

std::vector<Box> ParseRelayBoxes(const std::string& trace)
{
    // 0024:Call user32.MessageBoxA(00000000,00b45c10 "text",00422078 "Error",00000010) ret=...
    static const char kCall[] = "Call user32.MessageBoxA(";
    std::vector<Box> boxes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        size_t pos = line.find(kCall);
        if (pos == std::string::npos)
            continue;
        pos += sizeof(kCall) - 1;
        Box box;
        unsigned long owner, address, style;
        bool captionCut = false;
        bool parsed = ParseHex(line, pos, owner) && Expect(line, pos, ',') && ParseHex(line, pos, address) &&
                      Expect(line, pos, ' ') && ParseTraceString(line, pos, box.text, box.truncated) &&
                      Expect(line, pos, ',') && ParseHex(line, pos, address) && Expect(line, pos, ' ') &&
                      ParseTraceString(line, pos, box.caption, captionCut) && Expect(line, pos, ',') &&
                      ParseHex(line, pos, style) && Expect(line, pos, ')');
        if (!parsed) {
            box.text = "unparsed trace line: " + line;
            box.truncated = true;
        }
        box.hasOwner = parsed && owner != 0;
        box.style = parsed ? unsigned(style) : 0;
        boxes.push_back(box);
    }
    return boxes;
}

} // namespace e2e
