/* SPDX-License-Identifier: Zlib
 *
 * FileProperties: a window that shows what Windows reads from a program's
 * file, as Explorer's properties of the file show it: its icon and the
 * texts of its version resource. scripts/screenshots.sh runs it under Wine
 * on a package, whose icon and version mkpackage wrote, and photographs
 * it; Wine has no properties sheet of its own with these details.
 *
 * Usage: FileProperties FILE */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

/* Shows one file's icon, name, version texts and size in a small fixed window. wWinMain gathers
   everything into the static variables before it creates the window, and Paint only reads them, so
   each repaint draws the same content without touching the file again. Rows appear in the order of
   the AddRow calls, and their number sets the window's height. Escape, Enter or closing the window
   destroys it, which ends the message loop. */
enum { kWidth = 380, kRowHeight = 22, kLabelX = 18, kValueX = 146, kIconSize = 48 };

typedef struct {
    const wchar_t* label;
    wchar_t value[260];
} Row;

static wchar_t s_name[MAX_PATH];
static HICON s_icon;
/* Nine slots hold the most rows one run can add: the type, the seven version texts and the size. */
static Row s_rows[9];
static int s_rowCount;

/* Skips a null or empty value, so a missing text leaves no blank row, and drops a row once the
   table is full. The value is copied and cut to 259 characters, but only the pointer to the label
   is kept, so the label must outlive the window; the callers pass string literals. */
static void AddRow(const wchar_t* label, const wchar_t* value)
{
    if (s_rowCount < (int)(sizeof s_rows / sizeof s_rows[0]) && value && *value) {
        s_rows[s_rowCount].label = label;
        lstrcpynW(s_rows[s_rowCount].value, value, 260);
        ++s_rowCount;
    }
}

/* The version texts of path, in the resource's first language. */
static void ReadVersion(const wchar_t* path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    static BYTE data[65536];
    /* A file without a version resource, or with one larger than the static buffer, simply gets no
       version rows; the window still opens. */
    if (size == 0 || size > sizeof data || !GetFileVersionInfoW(path, 0, size, data))
        return;
    WORD* language = NULL;
    UINT length = 0;
    wchar_t block[64] = L"040904b0";
    /* The texts sit in a block named by language and code page, two WORDs written as eight
       hexadecimal digits: 0x0409 and 0x04b0 give "040904b0". At least 4 bytes are needed to read
       both; otherwise the default above stays. */
    if (VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&language, &length) && length >= 4)
        swprintf(block, 64, L"%04x%04x", language[0], language[1]);
    static const struct {
        const wchar_t* key;
        const wchar_t* label;
    } keys[] = {
        {L"FileDescription", L"File description"}, {L"FileVersion", L"File version"},
        {L"ProductName", L"Product name"},         {L"ProductVersion", L"Product version"},
        {L"CompanyName", L"Company"},              {L"LegalCopyright", L"Copyright"},
        {L"OriginalFilename", L"Original filename"},
    };
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        wchar_t query[128];
        wchar_t* value = NULL;
        swprintf(query, 128, L"\\StringFileInfo\\%ls\\%ls", block, keys[i].key);
        if (VerQueryValueW(data, query, (void**)&value, &length) && value)
            AddRow(keys[i].label, value);
    }
}

static void ReadSize(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &info))
        return;
    /* The cast comes before the shift, because shifting the 32-bit high half by 32 would be
       undefined. */
    unsigned long long size = (unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    wchar_t digits[32], text[48];
    swprintf(digits, 32, L"%llu", size);
    /* Thousands apart, as Explorer writes them. */
    int length = lstrlenW(digits), out = 0;
    for (int i = 0; i < length; ++i) {
        /* A comma goes in where a multiple of three digits remains: for 1234567 that is at i = 1
           (6 left) and i = 4 (3 left), giving 1,234,567. No comma can lead, since i must be above
           0. */
        if (i > 0 && (length - i) % 3 == 0)
            text[out++] = L',';
        text[out++] = digits[i];
    }
    lstrcpyW(text + out, L" bytes");
    AddRow(L"Size", text);
}

static void Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTW bold;
    GetObjectW(font, sizeof bold, &bold);
    bold.lfWeight = FW_BOLD;
    HFONT boldFont = CreateFontIndirectW(&bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));

    if (s_icon)
        DrawIconEx(dc, kLabelX, 16, s_icon, kIconSize, kIconSize, 0, NULL, DI_NORMAL);
    HGDIOBJ old = SelectObject(dc, boldFont);
    TextOutW(dc, kLabelX + kIconSize + 16, 16 + kIconSize / 2 - 7, s_name, lstrlenW(s_name));
    SelectObject(dc, font);

    /* A line one pixel high: with the icon's top at 16 it spans 78 to 79, so the first row starts
       at y = 93. The window height computed in wWinMain repeats these numbers and must change with
       them. */
    RECT line = {kLabelX, 16 + kIconSize + 14, client.right - kLabelX, 16 + kIconSize + 15};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    int y = line.bottom + 14;
    for (int i = 0; i < s_rowCount; ++i, y += kRowHeight) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        TextOutW(dc, kLabelX, y, s_rows[i].label, lstrlenW(s_rows[i].label));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        TextOutW(dc, kValueX, y, s_rows[i].value, lstrlenW(s_rows[i].value));
    }
    /* The original font goes back into the device context before boldFont is deleted, as a GDI
       object should not be deleted while it is selected. The stock font needs no deletion. */
    SelectObject(dc, old);
    DeleteObject(boldFont);
    EndPaint(window, &paint);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE || wparam == VK_RETURN)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2)
        return 2;
    const wchar_t* path = argv[1];
    const wchar_t* slash = wcsrchr(path, L'\\');
    /* Only a backslash separates the name from its folder; a path without one is shown whole. */
    lstrcpynW(s_name, slash ? slash + 1 : path, MAX_PATH);
    PrivateExtractIconsW(path, 0, kIconSize, kIconSize, &s_icon, NULL, 1, 0);
    AddRow(L"Type", L"Application");
    ReadVersion(path);
    ReadSize(path);

    WNDCLASSW type = {0};
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    type.lpszClassName = L"FileProperties";
    RegisterClassW(&type);
    wchar_t title[MAX_PATH + 16];
    swprintf(title, MAX_PATH + 16, L"%ls Properties", s_name);
    /* This is the client area: 93 pixels above the first row, 22 for each row and 12 below, so
       nine rows need 303. AdjustWindowRect then adds the caption and borders, which can make left
       and top negative, hence the differences passed to CreateWindowW. */
    RECT frame = {0, 0, kWidth, 16 + kIconSize + 15 + 14 + s_rowCount * kRowHeight + 12};
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowW(L"FileProperties", title, style, 40, 40, frame.right - frame.left,
                                frame.bottom - frame.top, NULL, NULL, instance, NULL);
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    /* GetMessageW returns 0 for the quit message that WM_DESTROY posts and -1 on an error; testing
       for more than 0 ends the loop on both. */
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
