// SPDX-License-Identifier: Zlib
#include "platform/ProgressWindow.h"

#include <string.h>
#include <windows.h>

#include "platform/WideText.h"

namespace {

// Shows the progress as a window and turns the user's actions into m_cancelled. Appear creates the
// window, has Fit size it for its DPI and shows it. Refresh invalidates it when the entry or the
// bar's width in pixels has changed, then empties the message queue, which leads to Procedure and
// from there to Paint. Paint leaves the width it drew in m_drawn for the next Refresh to compare.
// Positions come from MakeLayout alone, so the painting, the button and the window's size agree.
const wchar_t kClassName[] = L"SfxStubProgress";
// Without WS_VISIBLE the window stays hidden until Fit has sized it; WS_CLIPCHILDREN keeps the
// painting off the button.
const DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
const UINT kDpiChanged = 0x02E0; // WM_DPICHANGED, where the headers lack it

// The layout at 96 dots per inch, scaled to the window's.
enum { MARGIN = 12, CLIENT_WIDTH = 380, GAP = 8, BAR_HEIGHT = 18, BUTTON_WIDTH = 88, BUTTON_HEIGHT = 26 };

int Scale(int value, int dpi)
{
    return MulDiv(value, dpi, 96);
}

int SystemDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The monitor's DPI where the system tells it per window (Windows 10
// 1607 and later), else the system's.
int WindowDpi(HWND window)
{
    typedef UINT(WINAPI * DpiForWindow)(HWND);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    DpiForWindow dpiFor =
        user ? reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))
             : nullptr;
    UINT dpi = dpiFor ? dpiFor(window) : 0;
    return dpi ? int(dpi) : SystemDpi();
}

struct CLayout {
    RECT m_text;
    RECT m_bar;
    RECT m_button;
    int m_width;
    int m_height;
};

// Stacks text, bar and button from the top down. At 96 DPI with a line height of 15 the text runs
// from 12 to 27, the bar from 35 to 53 and the button from 65 to 91, in a client area of 380 by
// 103; all three end at 368 on the right.
CLayout MakeLayout(int dpi, int lineHeight)
{
    CLayout layout;
    int margin = Scale(MARGIN, dpi);
    layout.m_width = Scale(CLIENT_WIDTH, dpi);
    int right = layout.m_width - margin;
    layout.m_text = {margin, margin, right, margin + lineHeight};
    int barTop = layout.m_text.bottom + Scale(GAP, dpi);
    layout.m_bar = {margin, barTop, right, barTop + Scale(BAR_HEIGHT, dpi)};
    int buttonTop = layout.m_bar.bottom + margin;
    int buttonHeight = Scale(BUTTON_HEIGHT, dpi);
    // A tall font gets a taller button: a line height of 20 at 96 DPI needs 28, more than the 26
    // planned.
    if (buttonHeight < lineHeight + Scale(GAP, dpi))
        buttonHeight = lineHeight + Scale(GAP, dpi);
    layout.m_button = {right - Scale(BUTTON_WIDTH, dpi), buttonTop, right, buttonTop + buttonHeight};
    layout.m_height = layout.m_button.bottom + margin;
    return layout;
}

} // namespace

class CProgressWindowSystem {
public:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Font, button and window sized for dpi; the window centred in the
    // work area, or at position (WM_DPICHANGED's suggestion).
    static void Fit(CProgressWindow& progress, int dpi, const RECT* position);

    static void Paint(CProgressWindow& progress);

    // The filled width inside the bar's one-pixel frame: a bar 356 wide at 96 DPI leaves 354, of
    // which 500 thousandths fill 177. Paint and Refresh both take it from here, so their values
    // can be compared.
    static int BarPixels(const CProgressWindow& progress)
    {
        CLayout layout = MakeLayout(progress.m_dpi, progress.m_lineHeight);
        return MulDiv(layout.m_bar.right - layout.m_bar.left - 2, int(progress.Filled()), 1000);
    }
};

void CProgressWindowSystem::Fit(CProgressWindow& progress, int dpi, const RECT* position)
{
    HWND window = static_cast<HWND>(progress.m_window);
    // The message font of the system's DPI, scaled to the window's.
    NONCLIENTMETRICSW metrics;
    memset(&metrics, 0, sizeof(metrics));
    metrics.cbSize = sizeof(metrics);
    HFONT font = nullptr;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // A negative lfHeight (a character height) keeps its sign: -12 at a system DPI of 96
        // becomes -18 at 144.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
        font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (progress.m_font)
        DeleteObject(progress.m_font);
    // Stays null when no font could be made, so the stock font used instead is never handed to
    // DeleteObject.
    progress.m_font = font;
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    progress.m_dpi = dpi;

    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW text;
    progress.m_lineHeight = GetTextMetricsW(dc, &text) ? int(text.tmHeight) : Scale(16, dpi);
    SelectObject(dc, old);
    ReleaseDC(window, dc);

    CLayout layout = MakeLayout(dpi, progress.m_lineHeight);
    HWND button = static_cast<HWND>(progress.m_button);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(button, nullptr, layout.m_button.left, layout.m_button.top, layout.m_button.right - layout.m_button.left,
                 layout.m_button.bottom - layout.m_button.top, SWP_NOZORDER | SWP_NOACTIVATE);

    // The frame's size from the window itself, right at any DPI.
    RECT outer, inner;
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    // Outer size minus client size is the frame, whatever size the window has now; a client
    // rectangle starts at 0, 0. An outer width of 386 around a client width of 380 adds 6.
    int width = layout.m_width + (outer.right - outer.left) - inner.right;
    int height = layout.m_height + (outer.bottom - outer.top) - inner.bottom;
    int left, top;
    if (position) {
        left = position->left;
        top = position->top;
    } else {
        RECT area = {0, 0, 800, 600}; // where the system does not tell
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        left = area.left + (area.right - area.left - width) / 2;
        top = area.top + (area.bottom - area.top - height) / 2;
    }
    SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
}

void CProgressWindowSystem::Paint(CProgressWindow& progress)
{
    HWND window = static_cast<HWND>(progress.m_window);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    CLayout layout = MakeLayout(progress.m_dpi, progress.m_lineHeight);

    // Refresh invalidates without erasing, so the old text has to be covered here, also when the
    // entry is empty.
    FillRect(dc, &layout.m_text, GetSysColorBrush(COLOR_BTNFACE));
    if (progress.m_entry[0]) {
        static const wchar_t kLead[] = L"Extracting ";
        const size_t lead = sizeof(kLead) / sizeof(wchar_t) - 1;
        // UTF-8 never turns into more UTF-16 units than it has bytes, so TEXT_SIZE units hold any
        // entry with its terminator.
        wchar_t line[lead + CProgressWindow::TEXT_SIZE];
        memcpy(line, kLead, sizeof(kLead));
        if (!ToWide(progress.m_entry, line + lead, CProgressWindow::TEXT_SIZE))
            line[lead] = 0;
        HGDIOBJ old = SelectObject(dc, progress.m_font ? progress.m_font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, line, -1, &layout.m_text, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_VCENTER);
        SelectObject(dc, old);
    }

    const RECT& bar = layout.m_bar;
    FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
    int filled = BarPixels(progress);
    RECT part = {bar.left + 1, bar.top + 1, bar.left + 1 + filled, bar.bottom - 1};
    FillRect(dc, &part, GetSysColorBrush(COLOR_HIGHLIGHT));
    part.left = part.right;
    part.right = bar.right - 1;
    FillRect(dc, &part, GetSysColorBrush(COLOR_WINDOW));
    progress.m_drawn = unsigned(filled);
    EndPaint(window, &paint);
}

LRESULT CALLBACK CProgressWindowSystem::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lpCreateParams is the object that Appear passed as the last argument; once stored, later
    // messages find it.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    CProgressWindow* progress = reinterpret_cast<CProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Appear sets m_window only after CreateWindowExW has returned, so messages sent during
    // creation go to DefWindowProcW, before there is a button or a font.
    if (progress && progress->m_window == window) {
        switch (message) {
        case WM_PAINT:
            Paint(*progress);
            return 0;
        case WM_CLOSE: // the close box, Alt+F4: the window stays until Close
            // DefWindowProcW would destroy the window here and leave m_window a dead handle.
            progress->m_cancelled = true;
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL)
                progress->m_cancelled = true;
            return 0;
        case kDpiChanged:
            Fit(*progress, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

uint32_t CProgressWindow::Now()
{
    return GetTickCount();
}

bool CProgressWindow::Appear()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = CProgressWindowSystem::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1)); // the program's icon, where it has one
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass); // fails harmlessly when registered already

    wchar_t* title = ToWideCopy(m_title);
    // Position and size are provisional: the DPI and the frame can be asked for only once the
    // window exists.
    HWND window = CreateWindowExW(0, kClassName, title ? title : L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CLIENT_WIDTH, 120, nullptr, nullptr, instance, this);
    operator delete(title);
    if (!window)
        return false;
    m_window = window;
    m_button = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                               0, window, reinterpret_cast<HMENU>(IDCANCEL), instance, nullptr);
    CProgressWindowSystem::Fit(*this, WindowDpi(window), nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    if (m_button)
        SetFocus(static_cast<HWND>(m_button));
    // Paints at once, so m_drawn holds the width on the screen before Refresh compares it.
    UpdateWindow(window);
    return true;
}

void CProgressWindow::Refresh()
{
    HWND window = static_cast<HWND>(m_window);
    if (m_entryChanged || unsigned(CProgressWindowSystem::BarPixels(*this)) != m_drawn) {
        m_entryChanged = false;
        InvalidateRect(window, nullptr, FALSE);
    }
    MSG message;
    // WM_PAINT comes only when no other message waits, so this loop also draws what was just
    // invalidated. The null window takes in the button's messages too.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Caught here because the button has the focus: the key goes to it, not to Procedure.
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE)
            m_cancelled = true;
        // No TranslateMessage: nothing here reads typed characters.
        DispatchMessageW(&message);
    }
}

void CProgressWindow::Disappear()
{
    // The window goes first and takes its child button along, so no control still uses the font
    // when it is deleted.
    DestroyWindow(static_cast<HWND>(m_window));
    if (m_font)
        DeleteObject(m_font);
    m_window = m_button = m_font = nullptr;
}

// Works with no window up: m_window is then null and the box has no owner. MessageBoxW returns 0
// when it cannot show the box, which gives NOT_ASKED. A Cancel in the box is only returned to the
// caller and does not set m_cancelled.
CProgressWindow::Answer CProgressWindow::AskForMissingVolume(const char* message)
{
    wchar_t* text = ToWideCopy(message);
    wchar_t* caption = ToWideCopy(m_title);
    int answer = MessageBoxW(static_cast<HWND>(m_window), text ? text : L"", caption ? caption : L"",
                             MB_RETRYCANCEL | MB_ICONWARNING);
    operator delete(text);
    operator delete(caption);
    return answer == IDRETRY ? RETRY : answer == IDCANCEL ? CANCEL : NOT_ASKED;
}

void EraseProgressLine() {}
