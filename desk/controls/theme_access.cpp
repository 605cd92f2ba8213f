// The two theme facilities. Nothing is loaded here: the platform's theme functions are found by name,
// and "loaded" means found.
#include "controls/theme_access.h"

namespace {

// The seven functions whose presence makes CXThemeHelper usable, in the order they are looked up.
struct XpFunctions {
    decltype(&::CloseThemeData) close = nullptr;
    decltype(&::DrawThemeBackground) drawBackground = nullptr;
    decltype(&::DrawThemeText) drawText = nullptr;
    decltype(&::GetThemeBackgroundContentRect) contentRect = nullptr;
    decltype(&::IsAppThemed) isAppThemed = nullptr;
    decltype(&::IsThemeActive) isThemeActive = nullptr;
    decltype(&::OpenThemeData) open = nullptr;
};

// Shared by the CXThemeHelper instances. The pointers are null until Resolve succeeds, so the
// methods test g_usable before they call through one.
XpFunctions g_functions;
bool g_usable = false;
// How many CXThemeHelper objects live now. These globals are constant-initialised, so they hold
// their values before g_xpStyle is constructed and Resolve writes to them.
int g_instances = 0;
CXThemeHelper::Lookup g_lookup = nullptr;

// The cast checks nothing: the name and Fn must belong to the same function, or the call would go
// through a wrong signature. A lookup that finds nothing gives a null pointer.
template <typename Fn> Fn Find(CXThemeHelper::Lookup lookup, std::string_view name) {
    return reinterpret_cast<Fn>(lookup(name));
}

CXThemeHelper::Lookup CurrentLookup() {
    return g_lookup ? g_lookup : &cvgui::ThemeProvider::FindFunction;
}

void Resolve() {
    // The results are collected in a local first, so a lookup that finds six of the seven
    // functions leaves g_functions and g_usable as they were.
    const CXThemeHelper::Lookup lookup = CurrentLookup();
    XpFunctions f;
    f.close = Find<decltype(f.close)>(lookup, "CloseThemeData");
    f.drawBackground = Find<decltype(f.drawBackground)>(lookup, "DrawThemeBackground");
    f.drawText = Find<decltype(f.drawText)>(lookup, "DrawThemeText");
    f.contentRect = Find<decltype(f.contentRect)>(lookup, "GetThemeBackgroundContentRect");
    f.isAppThemed = Find<decltype(f.isAppThemed)>(lookup, "IsAppThemed");
    f.isThemeActive = Find<decltype(f.isThemeActive)>(lookup, "IsThemeActive");
    f.open = Find<decltype(f.open)>(lookup, "OpenThemeData");
    // One missing function and none of them is kept.
    if (f.close && f.drawBackground && f.drawText && f.contentRect && f.isAppThemed && f.isThemeActive && f.open) {
        g_functions = f;
        g_usable = true;
    }
}

// Clears the flag together with the pointers; one without the other would let a method call
// through null.
void Forget() {
    g_functions = XpFunctions{};
    g_usable = false;
}

} // namespace

// Being constructed at start-up, this instance causes the first Resolve. It also keeps the count
// at one or more during the run, so short-lived helpers do not reach Forget in their destructor.
CXThemeHelper g_xpStyle;
CThemeLibrary g_themeLibrary;

CXThemeHelper::CXThemeHelper() {
    ++g_instances;
    // Only success sets g_usable, so after a failed attempt the next construction looks the
    // functions up again.
    if (!g_usable)
        Resolve();
}

CXThemeHelper::~CXThemeHelper() {
    if (g_instances > 0)
        --g_instances;
    // The last instance drops the pointers; a helper constructed later resolves afresh.
    if (g_instances <= 0)
        Forget();
}

BOOL CXThemeHelper::CloseThemeData(HTHEME hTheme) {
    // A null handle, such as OpenThemeData answers while unusable, is refused here and never
    // reaches the theme function.
    if (!g_usable || !hTheme)
        return FALSE;
    // Any non-negative HRESULT counts as success, so S_FALSE gives TRUE as well as S_OK.
    return g_functions.close(hTheme) >= 0 ? TRUE : FALSE;
}

BOOL CXThemeHelper::DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                                        const RECT *pClipRect) {
    if (!g_usable || !hTheme)
        return FALSE;
    return g_functions.drawBackground(hTheme, hdc, iPartId, iStateId, pRect, pClipRect) >= 0 ? TRUE : FALSE;
}

BOOL CXThemeHelper::IsAppThemed() {
    return g_usable ? g_functions.isAppThemed() : FALSE;
}

HTHEME CXThemeHelper::OpenThemeData(HWND hwnd, LPCWSTR pszClassList) {
    return g_usable ? g_functions.open(hwnd, pszClassList) : nullptr;
}

bool CXThemeHelper::IsUsable() {
    return g_usable;
}

int CXThemeHelper::InstanceCount() {
    return g_instances;
}

void CXThemeHelper::SetLookupForTesting(Lookup lookup) {
    g_lookup = lookup;
    // The instance count stays, because the objects still live. Existing ones answer their
    // fallbacks until another construction resolves through the new lookup.
    Forget();
}

// --- CThemeLibrary ----------------------------------------------------------------------------------------

CThemeLibrary::CThemeLibrary() : m_loaded(true) {}

CThemeLibrary::~CThemeLibrary() {
    m_loaded = false;
}

namespace {

// Calls the theme function found under the name with the arguments, or answers the fallback.
template <auto Function, typename Result, typename... Args>
Result CallOr(bool loaded, std::string_view name, Result fallback, Args... args) {
    if (!loaded)
        return fallback;
    // Function serves only for its type; the call goes to the address found by name. The template
    // argument and the name must therefore denote the same function.
    auto fn = reinterpret_cast<decltype(Function)>(cvgui::ThemeProvider::FindFunction(name));
    return fn ? fn(args...) : fallback;
}

} // namespace

HTHEME CThemeLibrary::OpenThemeData(HWND hwnd, LPCWSTR pszClassList) {
    // The result type is deduced from the fallback, so it has to be HTHEME{}; a plain nullptr
    // would make it std::nullptr_t.
    return CallOr<&::OpenThemeData>(m_loaded, "OpenThemeData", HTHEME{}, hwnd, pszClassList);
}

HRESULT CThemeLibrary::CloseThemeData(HTHEME hTheme) {
    // Unlike CXThemeHelper, this class hands the HRESULT on unchanged and does not test the handle
    // first.
    return CallOr<&::CloseThemeData>(m_loaded, "CloseThemeData", E_FAIL, hTheme);
}

HRESULT CThemeLibrary::DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                                           const RECT *pClipRect) {
    return CallOr<&::DrawThemeBackground>(m_loaded, "DrawThemeBackground", E_FAIL, hTheme, hdc, iPartId, iStateId,
                                          pRect, pClipRect);
}

HRESULT CThemeLibrary::DrawThemeText(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int iCharCount,
                                     DWORD dwTextFlags, DWORD dwTextFlags2, const RECT *pRect) {
    return CallOr<&::DrawThemeText>(m_loaded, "DrawThemeText", E_FAIL, hTheme, hdc, iPartId, iStateId, pszText,
                                    iCharCount, dwTextFlags, dwTextFlags2, pRect);
}

HRESULT CThemeLibrary::GetThemeBackgroundContentRect(HTHEME hTheme, HDC hdc, int iPartId, int iStateId,
                                                     const RECT *pBoundingRect, RECT *pContentRect) {
    return CallOr<&::GetThemeBackgroundContentRect>(m_loaded, "GetThemeBackgroundContentRect", E_FAIL, hTheme, hdc,
                                                    iPartId, iStateId, pBoundingRect, pContentRect);
}

HRESULT CThemeLibrary::GetThemeTextExtent(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText,
                                          int iCharCount, DWORD dwTextFlags, const RECT *pBoundingRect,
                                          RECT *pExtentRect) {
    return CallOr<&::GetThemeTextExtent>(m_loaded, "GetThemeTextExtent", E_FAIL, hTheme, hdc, iPartId, iStateId,
                                         pszText, iCharCount, dwTextFlags, pBoundingRect, pExtentRect);
}

// The platform has no theme font today: the lookup finds nothing and the fallback answers.
HRESULT CThemeLibrary::GetThemeFont(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, int iPropId, LOGFONTW *pFont) {
    using GetThemeFontFn = HRESULT (*)(HTHEME, HDC, int, int, int, LOGFONTW *);
    // CallOr takes the function type from a declared platform function; here the signature is
    // written out by hand, so it has to be kept in step with the one the lookup would return.
    auto fn = m_loaded ? reinterpret_cast<GetThemeFontFn>(cvgui::ThemeProvider::FindFunction("GetThemeFont")) : nullptr;
    return fn ? fn(hTheme, hdc, iPartId, iStateId, iPropId, pFont) : E_FAIL;
}

BOOL CThemeLibrary::IsAppThemed() {
    return CallOr<&::IsAppThemed>(m_loaded, "IsAppThemed", BOOL{FALSE});
}
