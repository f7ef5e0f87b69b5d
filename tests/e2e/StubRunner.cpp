// SPDX-License-Identifier: Zlib
#include "StubRunner.h"

#include <cctype>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// What steers the stub, Wine or the setup program is left out of a run's
// inherited environment; the run sets what it needs.
const std::vector<std::string> kDropped = {"TMPDIR=", "TMP=", "TEMP=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                           "SFX_SETUP_", "WINE"};

// Parses a string as Wine's debugstr_a prints it, from the opening quote;
// pos ends after the closing quote (and a "..." of a cut text).
// code as UTF-8 at the end of text.
void AppendUtf8(std::string& text, uint32_t code)
{
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | code >> 6);
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | code >> 12);
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | code >> 18);
        text += char(0x80 | ((code >> 12) & 0x3F));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

// A string of the trace: "bytes" of an ANSI call, L"units" of a wide one
// (as UTF-8 here; a unit beyond ASCII is written \XXXX).
bool ParseTraceString(const std::string& line, size_t& pos, std::string& text, bool& truncated)
{
    bool wide = pos < line.size() && line[pos] == 'L';
    if (wide)
        ++pos;
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    text.clear();
    uint32_t highSurrogate = 0;
    while (pos < line.size() && line[pos] != '"') {
        char c = line[pos++];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        if (wide && std::isxdigit(uint8_t(e)) && pos + 3 <= line.size()) {
            uint32_t unit = uint32_t(std::stoul(line.substr(pos - 1, 4), nullptr, 16));
            pos += 3;
            if (unit >= 0xD800 && unit < 0xDC00) {
                highSurrogate = unit;
                continue;
            }
            if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate) {
                unit = 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
                highSurrogate = 0;
            }
            AppendUtf8(text, unit);
            continue;
        }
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
            if (!wide && e >= '0' && e <= '7') { // octal, as older Wine versions print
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

} // namespace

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
        text << "\n  (no relay trace: the Wine prefix does not trace MessageBoxW)";
    std::string shownErrors = errors.size() > 2000 ? errors.substr(errors.size() - 2000) : errors;
    text << "\nstderr:\n" << shownErrors;
    return text.str();
}

Target::Target(TargetKind kind) : m_kind(kind)
{
    if (kind == TargetKind::Native) {
        m_stub = SFX_E2E_NATIVE_STUB;
        m_testStub = SFX_E2E_NATIVE_TEST_STUB;
        m_setup = SFX_E2E_NATIVE_SETUP;
    } else {
        m_stub = SFX_E2E_WINDOWS_STUB;
        m_testStub = SFX_E2E_WINDOWS_TEST_STUB;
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
    std::vector<std::string> argv;
    sfxtest::RunOptions options;
    options.droppedPrefixes = kDropped;
    options.workingFolder = request.cwd.string();
    options.logFolder = request.logDir.string();
    options.keepLogs = true;
    for (const auto& setting : request.env)
        options.environment[setting.first] = setting.second;
    if (m_kind == TargetKind::Native) {
        argv.push_back(request.program.string());
        argv.insert(argv.end(), request.args.begin(), request.args.end());
        options.environment["TMPDIR"] = request.tempDir.string();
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
        // A run on a display of its own comes with a prefix of its own.
        if (!options.environment.count("WINEPREFIX"))
            options.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        options.environment["WINEARCH"] = "win32";
        options.environment["WINEDEBUG"] = "+relay";
        options.environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        // Wine spells file names in the Unix locale's character set; a
        // request may ask for another locale (and with it another ANSI
        // code page).
        if (!options.environment.count("LC_ALL"))
            options.environment["LC_ALL"] = "C.UTF-8";
    }
    Started started;
    started.child = std::make_shared<sfxtest::ChildProcess>();
    if (!started.child->Start(argv, options))
        throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(errno));
    started.pid = pid_t(started.child->Pid());
    return started;
}

RunResult Target::Wait(const Started& started, int timeoutSeconds) const
{
    if (!started.child)
        throw std::logic_error("Wait without a started run");
    started.child->SetTimeout(timeoutSeconds);
    sfxtest::ChildResult ended = started.child->Wait();
    RunResult result;
    result.exitCode = ended.code;
    result.signal = ended.signal;
    result.timedOut = ended.timedOut;
    result.output = ended.out;
    result.errors = ended.err;
    if (m_kind == TargetKind::Native) {
        result.boxes = ParseStderrBoxes(result.errors);
    } else {
        result.boxes = ParseRelayBoxes(result.errors);
        result.traced = result.errors.find("RelayInclude") != std::string::npos;
    }
    return result;
}

namespace {

// The native box escapes control characters and bytes that are no UTF-8
// as \xNN; the text as the stub built it.
std::string Unescape(const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 3 < line.size() + 0 && line[i + 1] == 'x' && std::isxdigit(uint8_t(line[i + 2])) &&
            std::isxdigit(uint8_t(line[i + 3]))) {
            text += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace

std::string TerminalForm(const std::string& text)
{
    // Decoded one code point at a time: a strict UTF-8 sequence stays
    // unless it is a C1 control; every other byte is written escaped.
    std::string out;
    size_t i = 0;
    auto escape = [&out](unsigned char byte) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    while (i < text.size()) {
        unsigned char lead = uint8_t(text[i]);
        if (lead == '\n' || (lead >= 0x20 && lead < 0x7F)) {
            out += char(lead);
            ++i;
            continue;
        }
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        uint32_t code = length == 4 ? lead & 7u : length == 3 ? lead & 15u : lead & 31u;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            unsigned char next = uint8_t(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3Fu);
        }
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                !(code >= 0x80 && code <= 0x9F);
        if (valid) {
            out += text.substr(i, length);
            i += length;
        } else {
            escape(lead);
            ++i;
        }
    }
    return out;
}

std::vector<Box> ParseStderrBoxes(const std::string& errors)
{
    // MessageBoxA prints "<caption>: <text>" and a line feed unless the text
    // ends with one; a text may span lines.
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
        box.text = Unescape(errors.substr(start + 7, end - start - 7));
        if (!box.text.empty() && box.text.back() == '\n')
            box.text.pop_back();
        boxes.push_back(box);
        pos = end;
    }
    return boxes;
}

std::vector<Box> ParseRelayBoxes(const std::string& trace)
{
    // 0024:Call user32.MessageBoxW(00000000,00b45c10 L"text",00422078 L"Error",00000010) ret=...
    // (MessageBoxA: the same with "text").
    static const char kCall[] = "Call user32.MessageBox";
    std::vector<Box> boxes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        size_t pos = line.find(kCall);
        if (pos == std::string::npos || pos + sizeof(kCall) + 1 > line.size())
            continue;
        pos += sizeof(kCall) - 1;
        if ((line[pos] != 'A' && line[pos] != 'W') || line[pos + 1] != '(')
            continue;
        pos += 2;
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
