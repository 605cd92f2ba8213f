// Visual-style drawing (the theme functions) over QStyle. The functions can also be found by name, as
// the program looks them up, and the whole facility can be switched off, which is how a system without
// visual styles is tried.
#pragma once

#include "cvplatformgui/drawing.h"
#include "cvplatformgui/wnd.h"

#include <QFont>

#include <string>
#include <string_view>

struct CvTheme_;
typedef CvTheme_ *HTHEME;
typedef LONG HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// Parts and states of the classes "Button" and "Toolbar".
constexpr int BP_PUSHBUTTON = 1;
constexpr int PBS_NORMAL = 1;
constexpr int PBS_HOT = 2;
constexpr int PBS_PRESSED = 3;
constexpr int PBS_DISABLED = 4;
constexpr int PBS_DEFAULTED = 5;
constexpr int TP_BUTTON = 1;
constexpr int TS_NORMAL = 1;
constexpr int TS_HOT = 2;
constexpr int TS_PRESSED = 3;
constexpr int TS_DISABLED = 4;
constexpr int TS_CHECKED = 5;
// Parts of the class "EXPLORERBAR": the band behind the groups, a group's body, its collapse and expand
// buttons and its header; their states 1 normal, 2 hot.
constexpr int EBP_HEADERBACKGROUND = 1;
constexpr int EBP_NORMALGROUPBACKGROUND = 5;
constexpr int EBP_NORMALGROUPCOLLAPSE = 6;
constexpr int EBP_NORMALGROUPEXPAND = 7;
constexpr int EBP_NORMALGROUPHEAD = 8;
constexpr int TMT_FONT = 210;

// Null for a class list naming no class drawn here (classes: "Button", "Toolbar", "EXPLORERBAR"; the first known name
// of a ";"-separated list wins) and while visual styles are off.
HTHEME OpenThemeData(HWND hwnd, LPCWSTR pszClassList);
HRESULT CloseThemeData(HTHEME hTheme);
HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                            const RECT *pClipRect);
HRESULT DrawThemeText(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int cchText,
                      DWORD dwTextFlags, DWORD dwTextFlags2, const RECT *pRect);
// The part of the rectangle inside the drawn frame, where the content goes.
HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pBoundingRect,
                                      RECT *pContentRect);
HRESULT GetThemeTextExtent(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int cchText,
                           DWORD dwTextFlags, const RECT *pBoundingRect, RECT *pExtentRect);
struct LOGFONTW;
// The font a part draws its text with (property TMT_FONT); E_FAIL for a class without one.
HRESULT GetThemeFont(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, int iPropId, LOGFONTW *pFont);
BOOL IsAppThemed();
BOOL IsThemeActive();

namespace cvgui {

class ThemeProvider {
public:
    // The theme function of that name (the names above), or null when there is none or visual styles
    // are off.
    static void *FindFunction(std::string_view name);
    static void SetAvailable(bool available);
    static bool IsAvailable();
};

} // namespace cvgui

namespace cvgui {

// Skins are Qt style sheets (.qss). Loading one replaces the application's look; a file that is missing,
// unreadable or larger than 1 MiB is refused with the current skin kept.
BOOL LoadSkin(const std::u16string &path);
// Back to the plain look.
void ClearSkin();

} // namespace cvgui

// The font chooser.
constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};
typedef LOGFONTW *LPLOGFONTW;

struct CHOOSEFONTW {
    DWORD lStructSize = sizeof(CHOOSEFONTW);
    HWND hwndOwner = nullptr;
    LPLOGFONTW lpLogFont = nullptr;
    int iPointSize = 0; // tenths of a point
    DWORD Flags = 0;
    COLORREF rgbColors = 0;
};

namespace cvgui {
// The font a LOGFONTW describes (a negative height is the character height in pixels at 96 dots per
// inch), and back; the face name is cut to fit its 32 characters.
QFont FontFromLogFont(const LOGFONTW &lf);
LOGFONTW LogFontFromFont(const QFont &font);
} // namespace cvgui

// Shows the font dialog; TRUE with *lpLogFont and iPointSize set when the user chose a font.
BOOL ChooseFontW(CHOOSEFONTW *lpcf);
