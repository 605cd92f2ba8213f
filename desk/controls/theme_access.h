// Theme access for the controls that draw themselves. The theme functions are looked up by name, so
// that the program draws classically where visual styles are missing or incomplete.
//
// CXThemeHelper serves the owner-drawn buttons: it resolves seven functions once and keeps them while
// any CXThemeHelper lives; its answers are safe while it is unusable. CThemeLibrary serves the grouped
// item list: it looks a function up at every call and answers a fixed fallback when there is none.
#pragma once

#include "cvplatformgui/theme.h"

#include <string_view>

class CXThemeHelper {
public:
    // Finds a theme function by name (null when there is none).
    using Lookup = void *(*)(std::string_view name);

    CXThemeHelper();
    virtual ~CXThemeHelper();
    CXThemeHelper(const CXThemeHelper &) = delete;
    CXThemeHelper &operator=(const CXThemeHelper &) = delete;

    BOOL CloseThemeData(HTHEME hTheme);
    BOOL DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                             const RECT *pClipRect);
    BOOL IsAppThemed();
    HTHEME OpenThemeData(HWND hwnd, LPCWSTR pszClassList);

    static bool IsUsable();
    static int InstanceCount();
    // Replaces the lookup (null: cvgui::ThemeProvider::FindFunction) and forgets what was resolved, so
    // that the next construction resolves through the new one.
    static void SetLookupForTesting(Lookup lookup);
};

// The instance the buttons call through; it lives for the whole run.
extern CXThemeHelper g_xpStyle;

class CThemeLibrary {
public:
    CThemeLibrary();
    ~CThemeLibrary();
    CThemeLibrary(const CThemeLibrary &) = delete;
    CThemeLibrary &operator=(const CThemeLibrary &) = delete;

    HTHEME OpenThemeData(HWND hwnd, LPCWSTR pszClassList);
    HRESULT CloseThemeData(HTHEME hTheme);
    HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                                const RECT *pClipRect);
    HRESULT DrawThemeText(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int iCharCount,
                          DWORD dwTextFlags, DWORD dwTextFlags2, const RECT *pRect);
    HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pBoundingRect,
                                          RECT *pContentRect);
    HRESULT GetThemeTextExtent(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int iCharCount,
                               DWORD dwTextFlags, const RECT *pBoundingRect, RECT *pExtentRect);
    HRESULT GetThemeFont(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, int iPropId, LOGFONTW *pFont);
    BOOL IsAppThemed();

private:
    bool m_loaded = false;
};

extern CThemeLibrary g_themeLibrary;
