// SPDX-License-Identifier: Zlib
// The Windows stub's progress window as its user sees it, under Wine on a
// display of its own (Xvfb), for packages made by mkpackage --progress: a
// large package shows its title, the entry it extracts and a partly
// filled bar (a screenshot, kept as xvfb/progress-window.png in this
// build folder) and closes the window before the setup program starts; a
// package of a few files shows none; Esc during the extraction ends the
// run; a missing volume asks for Retry, which finds the volume put back,
// and Cancel there ends the run.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "StubCase.h"
#include "harness/LargePayload.h"

namespace e2e {
namespace {

const char kTitle[] = "Example Setup";
const char kSetup[] = "setup.exe";
// Stored noise: the join and the extraction take seconds.
const uint64_t kLargeBytes = uint64_t(400) << 20;
// The noise's first entry, noise/part-000.bin, as the window names it (in
// Windows' separators) and as Wine's trace writes that (a backslash doubled).
const char kLargeEntryShown[] = "noise\\\\part-000.bin";
// The relay trace of every run: its boxes, windows, drawn texts and
// processes.
const char kRelayCalls[] = "user32.MessageBoxA;user32.MessageBoxW;kernel32.CreateProcessW;shell32.ShellExecuteExW;"
                           "user32.CreateWindowExW;user32.DestroyWindow;user32.DrawTextW";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Asks ready every interval (ms) until it holds (true) or seconds have
// passed.
template <typename Ready>
bool PollFor(double seconds, int interval, Ready ready)
{
    Clock::time_point start = Clock::now();
    while (!ready()) {
        if (SecondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    return true;
}

bool OnPath(const std::string& program)
{
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    std::string folder;
    while (std::getline(path, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// An RGB colour as the screenshot's pixels hold it.
using Colour = uint32_t;

// The system colours of the prefix: "Name"="r g b" in user.reg's
// [Control Panel\\Colors].
std::map<std::string, Colour> ReadSystemColours(const fs::path& prefix)
{
    std::map<std::string, Colour> colours;
    std::istringstream lines(ReadFile(prefix / "user.reg"));
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[')
            inSection = line.rfind("[Control Panel\\\\Colors] ", 0) == 0;
        unsigned r, g, b;
        char name[64];
        if (inSection && sscanf(line.c_str(), "\"%63[^\"]\"=\"%u %u %u\"", name, &r, &g, &b) == 4)
            colours[name] = Colour(r << 16 | g << 8 | b);
    }
    return colours;
}

// What a screenshot of the window shows of the bar: the row with the
// most pixels of the fill colour, its filled and empty pixels, and the
// text-coloured pixels in the 30 rows above the bar, where the entry's
// line is.
struct BarView {
    int row = -1;
    int filled = 0;
    int empty = 0;
    int text = 0;

    int Percent() const { return filled + empty ? filled * 100 / (filled + empty) : 0; }
    // The extraction under way: the join (the first half) done, an entry
    // named, a good part of the work still to come.
    bool Extracting() const { return filled > 0 && empty > 0 && Percent() > 50 && Percent() <= 85 && text >= 40; }
    std::string Describe() const
    {
        std::ostringstream out;
        out << "bar row " << row << ": " << filled << " filled, " << empty << " empty (" << Percent() << "%); "
            << text << " text pixels above it";
        return out.str();
    }
};

// The bar in a binary PPM image (P6, 8 bits a channel).
BarView LookAtBar(const std::string& ppm, Colour fill, Colour empty, Colour ink)
{
    std::istringstream header(ppm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    BarView view;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0)
        return view;
    size_t at = size_t(header.tellg()) + 1;
    if (ppm.size() < at + size_t(width) * size_t(height) * 3)
        return view;
    const size_t rows = static_cast<size_t>(height);
    std::vector<int> fills(rows), empties(rows), inks(rows);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, at += 3) {
            Colour c = Colour(uint8_t(ppm[at])) << 16 | Colour(uint8_t(ppm[at + 1])) << 8 | uint8_t(ppm[at + 2]);
            fills[size_t(y)] += c == fill;
            empties[size_t(y)] += c == empty;
            inks[size_t(y)] += c == ink;
        }
    int best = 0;
    for (int y = 1; y < height; ++y)
        if (fills[size_t(y)] > fills[size_t(best)])
            best = y;
    int top = best;
    while (top > 0 && fills[size_t(top - 1)] > fills[size_t(best)] / 2)
        --top;
    view.row = best;
    view.filled = fills[size_t(best)];
    view.empty = empties[size_t(best)];
    for (int y = std::max(0, top - 30); y < top; ++y)
        view.text += inks[size_t(y)];
    return view;
}

// The trace's lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Where in the relay trace the progress window was made, destroyed, and
// the setup program started (-1: not there).
struct WindowTrace {
    long made = -1;
    long destroyed = -1;
    long setupStarted = -1;
    std::string title;
};

WindowTrace ReadWindowTrace(const std::string& trace)
{
    // 0104:Call user32.CreateWindowExW(00000000,00417540 L"SfxStubProgress",00cf3c78 L"Title",...) ret=...
    // 0104:Ret  user32.CreateWindowExW() retval=00030048 ret=...
    WindowTrace found;
    std::vector<std::string> lines = Lines(trace);
    std::string thread, handle;
    static const char kClass[] = "L\"SfxStubProgress\",";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        size_t at;
        if (found.made < 0 && line.find("Call user32.CreateWindowExW(") != std::string::npos &&
            (at = line.find(kClass)) != std::string::npos) {
            found.made = long(i);
            thread = line.substr(0, line.find(':') + 1);
            size_t open = line.find("L\"", at + sizeof(kClass) - 1);
            size_t close = open == std::string::npos ? open : line.find('"', open + 2);
            if (close != std::string::npos)
                found.title = line.substr(open + 2, close - open - 2);
        } else if (found.made >= 0 && handle.empty() && line.compare(0, thread.size(), thread) == 0 &&
                   line.find("Ret  user32.CreateWindowExW() retval=") != std::string::npos) {
            handle = line.substr(line.find("retval=") + 7, 8);
        } else if (!handle.empty() && found.destroyed < 0 &&
                   line.find("Call user32.DestroyWindow(" + handle + ")") != std::string::npos) {
            found.destroyed = long(i);
        }
        if (found.setupStarted < 0 && line.find("Call KERNEL32.CreateProcessW(") != std::string::npos &&
            line.find(std::string("\\\\") + kSetup + "\"") != std::string::npos)
            found.setupStarted = long(i);
    }
    return found;
}

// Xvfb, and a Wine prefix of the program's own whose desktop is on it:
// the programs of a prefix share one desktop, on the display of the one
// that started it, so no other test may use the prefix (ctest runs these
// cases one at a time, each in a process of its own).
class XDisplay {
public:
    // Empty once the display and the prefix are ready, else why not.
    std::string Open()
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "wine", "wineserver"})
            if (!OnPath(tool))
                return std::string("no ") + tool + " (scripts/setup.sh installs it)";
        fs::create_directories(m_folder);
        fs::path script = fs::path(SFX_E2E_WINE_RUN).parent_path() / "wine-prefix";
        if (Wine({script.string(), Prefix().string()}, 300).code != 0)
            return "cannot make the Wine prefix " + Prefix().string();
        // Wine draws the windows' captions and frames itself (Xvfb has no
        // window manager); the trace watches the window's text too. Set
        // without a display: the desktop that this starts ends before the
        // runs start one on Xvfb.
        fs::path settings = m_folder / "settings.reg";
        WriteFile(settings, std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"
                                        "\"Decorated\"=\"N\"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n"
                                        "\"RelayInclude\"=\"") +
                                kRelayCalls + "\"\n");
        Wine({"wineserver", "-k"}, 60);
        if (Wine({"wine", "regedit", "/S", "Z:" + Windows(settings)}, 120).code != 0)
            return "cannot change the settings of " + Prefix().string();
        Wine({"wineserver", "-w"}, 120);
        m_colours = ReadSystemColours(Prefix());
        for (const char* name : {"Hilight", "Window", "ButtonText"})
            if (!m_colours.count(name))
                return std::string("no system colour ") + name + " in " + (Prefix() / "user.reg").string();

        // -displayfd: Xvfb picks a free display and writes its number.
        fs::path log = m_folder / "xvfb";
        fs::remove_all(log);
        fs::create_directories(log);
        sfxtest::RunOptions options;
        options.logFolder = log.string();
        options.keepLogs = true;
        m_server = std::make_unique<sfxtest::ChildProcess>();
        if (!m_server->Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                             options))
            return "cannot start Xvfb";
        bool up = PollFor(30, 50, [&] {
            for (const auto& item : fs::directory_iterator(log)) {
                std::string text = ReadFile(item.path().string());
                if (item.path().extension() == ".out" && !text.empty() && text.back() == '\n')
                    m_name = ":" + text.substr(0, text.size() - 1);
            }
            return !m_name.empty() || !m_server->Running();
        });
        if (!up || m_name.empty())
            return "Xvfb did not start (" + log.string() + ")";
        return "";
    }

    void Close()
    {
        if (fs::exists(Prefix()))
            Wine({"wineserver", "-k"}, 60);
        if (m_server && m_server->Running())
            m_server->Signal(SIGTERM);
        m_server.reset();
    }

    const std::string& Name() const { return m_name; }
    fs::path Prefix() const { return m_folder / "wineprefix"; }
    const fs::path& Folder() const { return m_folder; }
    Colour SystemColour(const std::string& name) const { return m_colours.at(name); }

    // An X client on the display.
    sfxtest::ChildResult X(const std::vector<std::string>& argv) const
    {
        sfxtest::RunOptions options;
        options.environment["DISPLAY"] = m_name;
        options.logFolder = m_folder.string();
        options.timeoutSeconds = 30;
        return sfxtest::RunProgram(argv, options);
    }

    // The newest X window whose title is exactly title, or "".
    std::string NewestWindow(const std::string& title) const
    {
        std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "^" + Quote(title) + "$"}).out);
        unsigned long newest = 0;
        for (unsigned long id; ids >> id;)
            newest = std::max(newest, id);
        return newest ? std::to_string(newest) : "";
    }

    // Gives the window the focus and types key there.
    bool Type(const std::string& window, const std::string& key) const
    {
        return X({"xdotool", "windowfocus", "--sync", window, "key", key}).code == 0;
    }

private:
    static std::string Windows(const fs::path& path)
    {
        std::string text = path.string();
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }

    sfxtest::ChildResult Wine(const std::vector<std::string>& argv, int seconds) const
    {
        sfxtest::RunOptions options;
        options.droppedPrefixes = {"DISPLAY=", "WAYLAND_DISPLAY=", "WINE"};
        options.environment["WINEPREFIX"] = Prefix().string();
        options.environment["WINEARCH"] = "win32";
        options.environment["WINEDEBUG"] = "-all";
        options.environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        options.logFolder = m_folder.string();
        options.timeoutSeconds = seconds;
        return sfxtest::RunProgram(argv, options);
    }

    fs::path m_folder = SFX_E2E_XVFB_FOLDER;
    std::unique_ptr<sfxtest::ChildProcess> m_server;
    std::string m_name;
    std::map<std::string, Colour> m_colours;
};

// The package of a row: a large one (seconds of work), a few small files,
// or three volumes of which the last is moved away before the run.
enum class Package { Large, Few, MissingVolume };
// What the test does during the run.
enum class Act {
    Watch,  // nothing: the run goes to its end
    Escape, // Esc in the progress window during the extraction
    Retry,  // puts the volume back, then Retry in the box
    Cancel, // Cancel (Esc) in the box
};

struct WindowRow {
    const char* label;
    Package package;
    Act act;
    bool installs; // the setup program runs
};

const WindowRow kRows[] = {
    {"ALargePackageShowsItsProgress", Package::Large, Act::Watch, true},
    {"AFewFilesShowNoWindow", Package::Few, Act::Watch, true},
    {"EscDuringTheExtractionEndsTheRun", Package::Large, Act::Escape, false},
    {"RetryFindsTheVolumePutBack", Package::MissingVolume, Act::Retry, true},
    {"CancelInTheVolumeBoxEndsTheRun", Package::MissingVolume, Act::Cancel, false},
};

// The stub stopped (SIGSTOP) for the life of the object: the window holds
// still for a screenshot, and the run cannot end meanwhile.
class Stopped {
public:
    explicit Stopped(pid_t pid) : m_pid(pid)
    {
        if (kill(pid, SIGSTOP) != 0)
            return;
        m_stopped = PollFor(10, 5, [pid] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            size_t end = stat.rfind(')');
            return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
        });
    }
    ~Stopped() { kill(m_pid, SIGCONT); }
    bool IsStopped() const { return m_stopped; }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

class ProgressWindowTest : public TableTest<WindowRow> {
protected:
    static void SetUpTestSuite()
    {
        s_display = new XDisplay();
        // Without the Windows stub the cases skip before they need the display.
        if (Target(TargetKind::Windows).Missing().empty())
            s_missing = s_display->Open();
    }

    static void TearDownTestSuite()
    {
        s_display->Close();
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override
    {
        TableTest<WindowRow>::SetUp();
        if (IsSkipped())
            return;
        if (!s_missing.empty())
            GTEST_SKIP() << "no display for the progress window: " << s_missing;
    }

    fs::path MovedVolume() const { return m_ws.Out() / "install.z02"; }

    // The payload folder (the sample files, the setup program, and noise by
    // the package's kind) packed by mkpackage with the progress window;
    // returns the payload's files.
    Tree WritePackage(Package package)
    {
        fs::path payload = m_ws.Out() / "payload";
        for (const pack::ZipEntry& entry : SamplePayload())
            if (entry.name.back() == '/')
                fs::create_directories(payload / entry.name);
            else
                WriteFile(payload / entry.name, entry.data);
        WriteFile(payload / kSetup, ReadFile(T().SetupProgram()), 0755);
        if (package == Package::Large) {
            sfxtest::LargePayloadShape shape;
            shape.noiseBytes = shape.noiseFileBytes = kLargeBytes;
            sfxtest::WriteLargePayload(payload.string(), shape);
        } else if (package == Package::MissingVolume) {
            WriteFile(payload / "data/noise.bin", NoiseBytes(300000, 5));
        }
        std::vector<std::string> argv = {SFX_E2E_MKPACKAGE, "-q", "--stub", T().Stub().string(),
                                          "--progress=" + std::string(kTitle), "--setup", kSetup, "--level", "0",
                                          "-o", FirstVolume().string()};
        // Three volumes: the first holds 64 KiB of the archive, the next
        // ones as much as the stub and that.
        if (package == Package::MissingVolume)
            argv.insert(argv.end(), {"--volume-size", std::to_string(fs::file_size(T().Stub()) + 65536)});
        argv.push_back(payload.string());
        sfxtest::RunOptions options;
        options.logFolder = m_ws.Out().string();
        sfxtest::ChildResult packed = sfxtest::RunProgram(argv, options);
        EXPECT_EQ(packed.code, 0) << packed.err;
        if (package == Package::MissingVolume) {
            EXPECT_TRUE(fs::exists(VolumeName(FirstVolume(), "z", 2)) && !fs::exists(VolumeName(FirstVolume(), "z", 3)))
                << "not three volumes";
            fs::rename(VolumeName(FirstVolume(), "z", 2), MovedVolume());
        }
        Tree files;
        for (const auto& item : sfxtest::SnapshotTree(payload.string()))
            if (item.second.kind == sfxtest::TreeItem::File)
                files.insert(item);
        return files;
    }

    Started Start()
    {
        RunRequest request =
            Request({}, {{"DISPLAY", s_display->Name()}, {"WINEPREFIX", s_display->Prefix().string()}});
        request.logDir = m_ws.Out() / "run";
        fs::create_directories(request.logDir);
        m_runLog = request.logDir;
        return T().Start(request);
    }

    // The relay trace so far.
    std::string Trace() const
    {
        for (const auto& item : fs::directory_iterator(m_runLog))
            if (item.path().extension() == ".err")
                return ReadFile(item.path().string());
        return "";
    }

    // The stub's process: the one whose command line is the first volume's
    // path (cmd, which starts it, has a longer one); 0 when none shows.
    pid_t FindStub(const Started& started) const
    {
        const std::string program = T().HostPath(FirstVolume());
        pid_t found = 0;
        PollFor(120, 20, [&] {
            for (const auto& item : fs::directory_iterator("/proc")) {
                std::string name = item.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::ifstream in(item.path() / "cmdline", std::ios::binary);
                std::string first;
                if (std::getline(in, first, '\0') && first == program)
                    found = pid_t(std::stol(name));
            }
            return found != 0 || !started.child->Running();
        });
        return found;
    }

    // Runs the stub in slices of 10 ms from its start, looking at its
    // window between them (the stub stopped, so that the look is of one
    // state, and the join and the extraction last as many looks as they
    // need, on any machine), until a look shows the extraction under way;
    // the stub stays stopped there. Its screenshot is in shot, what it
    // shows in view.
    std::unique_ptr<Stopped> HoldDuringTheExtraction(const Started& started, const fs::path& shot, BarView& view)
    {
        pid_t pid = FindStub(started);
        if (pid == 0) {
            ADD_FAILURE() << "no process " << T().HostPath(FirstVolume());
            return nullptr;
        }
        std::unique_ptr<Stopped> held;
        int mostFilled = 0;
        bool seen = PollFor(180, 10, [&] {
            held = std::make_unique<Stopped>(pid);
            std::string window = held->IsStopped() ? s_display->NewestWindow(kTitle) : "";
            if (window.empty() || s_display->X({"import", "-window", window, "-depth", "8", shot.string()}).code != 0) {
                held.reset();
                return !started.child->Running();
            }
            if (m_shown < 0)
                m_shown = SecondsSince(m_start);
            view = LookAtBar(ReadFile(shot.string()), s_display->SystemColour("Hilight"),
                             s_display->SystemColour("Window"), s_display->SystemColour("ButtonText"));
            ++m_looks;
            m_joinLooks += view.text == 0 && view.filled > 0;
            if (view.row >= 0 && view.filled < mostFilled)
                m_fellBack = "from " + std::to_string(mostFilled) + " to " + std::to_string(view.filled) +
                             " filled pixels";
            mostFilled = std::max(mostFilled, view.filled);
            if (view.Extracting()) {
                m_window = window;
                return true;
            }
            held.reset(); // the run goes on until the next look
            return !started.child->Running();
        });
        if (!seen || !view.Extracting()) {
            ADD_FAILURE() << "no screenshot of the extraction under way; last " << view.Describe();
            return nullptr;
        }
        return held;
    }

    // Answers the missing-volume box with key once it shows.
    void Answer(const Started& started, const std::string& key)
    {
        std::string box;
        ASSERT_TRUE(PollFor(120, 50, [&] {
            if (Trace().find("Call user32.MessageBoxW(") != std::string::npos)
                box = s_display->NewestWindow(kTitle);
            return !box.empty() || !started.child->Running();
        })) << "no box\n" << Trace();
        ASSERT_FALSE(box.empty()) << "no box\n" << Trace();
        if (key == "Return") {
            s_display->X({"import", "-window", box, (s_display->Folder() / "volume-box.png").string()});
            fs::rename(MovedVolume(), VolumeName(FirstVolume(), "z", 2));
        }
        // A key typed while the box is not ready yet is lost: again, while
        // the box still asks.
        bool answered = false;
        for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
            s_display->Type(box, key);
            answered = PollFor(5, 50, [&] {
                return Trace().find("Ret  user32.MessageBoxW()") != std::string::npos || !started.child->Running();
            });
        }
        EXPECT_TRUE(answered) << "the box took no " << key;
    }

    static XDisplay* s_display;
    static std::string s_missing;
    fs::path m_runLog;
    Clock::time_point m_start;
    double m_shown = -1;
    int m_looks = 0;     // screenshots of the window
    int m_joinLooks = 0; // of them, with a bar and no entry yet: the join
    std::string m_window;
    std::string m_fellBack; // where the bar went back, from one look to the next
};

XDisplay* ProgressWindowTest::s_display;
std::string ProgressWindowTest::s_missing;

TEST_P(ProgressWindowTest, AsTheUserSeesIt)
{
    Tree payload = WritePackage(R().package);
    ASSERT_FALSE(HasFailure());
    m_ws.Seal();

    m_start = Clock::now();
    Started started = Start();
    double held = -1;
    if (R().package == Package::Large) {
        fs::path shot = s_display->Folder() / (std::string(R().label) + ".ppm");
        BarView view;
        std::unique_ptr<Stopped> stopped = HoldDuringTheExtraction(started, shot, view);
        if (stopped) {
            held = SecondsSince(m_start);
            std::cout << "  window after " << m_shown << " s, the extraction held after " << held << " s and "
                      << m_looks << " looks (" << m_joinLooks << " of the join): " << view.Describe() << "\n";
            if (R().act == Act::Watch)
                s_display->X({"convert", shot.string(), "-define", "png:exclude-chunks=date,time",
                              (s_display->Folder() / "progress-window.png").string()});
            if (R().act == Act::Escape) {
                EXPECT_TRUE(s_display->Type(m_window, "Escape"));
            }
        }
        fs::remove(shot);
    } else if (R().act == Act::Retry || R().act == Act::Cancel) {
        Answer(started, R().act == Act::Retry ? "Return" : "Escape");
    }
    RunResult result = T().Wait(started, 240);
    std::cout << "  run ended after " << SecondsSince(m_start) << " s\n";
    if (R().act == Act::Retry && fs::exists(VolumeName(FirstVolume(), "z", 2)))
        fs::rename(VolumeName(FirstVolume(), "z", 2), MovedVolume());

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_TRUE(result.traced) << result.Describe();
    WindowTrace window = ReadWindowTrace(result.errors);
    if (R().package == Package::MissingVolume) {
        ASSERT_EQ(result.boxes.size(), 1u) << "only the question\n" << result.Describe();
        const Box& box = result.boxes[0];
        EXPECT_EQ(box.text, T().HostPath(VolumeName(FirstVolume(), "z", 2)) + " is missing. Put it beside " +
                                T().HostPath(FirstVolume()) + " and choose Retry.");
        EXPECT_FALSE(box.truncated);
        EXPECT_EQ(box.caption, kTitle);
        EXPECT_EQ(box.style, 0x35u) << "MB_RETRYCANCEL | MB_ICONWARNING";
    } else {
        EXPECT_TRUE(result.boxes.empty()) << result.Describe();
    }
    if (R().package == Package::Large) {
        EXPECT_GE(window.made, 0) << "no progress window\n" << result.Describe();
        EXPECT_EQ(window.title, kTitle);
        EXPECT_GT(window.destroyed, window.made) << "the window is not destroyed";
        EXPECT_EQ(m_fellBack, "") << "the bar went back";
        EXPECT_NE(result.errors.find(std::string("L\"Extracting ") + kLargeEntryShown + "\""), std::string::npos)
            << "no line naming the entry";
    }
    if (R().package == Package::Few) {
        EXPECT_LT(window.made, 0) << "a window for a few files";
    }

    SetupReport report = ReadSetupReport(ReportPath());
    if (R().installs) {
        ASSERT_TRUE(report.exists) << result.Describe();
        EXPECT_EQ(report.runs, 1);
        EXPECT_TRUE(report.complete);
        Tree found;
        for (const auto& item : report.files)
            if (!std::regex_match(item.first, std::regex(kArchivePattern)))
                found.insert(item);
        EXPECT_EQ(sfxtest::CompareTrees(payload, found), "") << "the files the setup program found";
        if (window.made >= 0) {
            EXPECT_LT(window.destroyed, window.setupStarted) << "the window closes before the setup program starts";
        }
    } else {
        EXPECT_FALSE(report.exists) << report.text;
        EXPECT_LT(window.setupStarted, 0) << "no setup program starts\n" << result.Describe();
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, ProgressWindowTest, ::testing::ValuesIn(TargetRows(kRows)), TableNamer());

} // namespace
} // namespace e2e
