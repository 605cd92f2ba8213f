// The base of the pane views: a form view that registers itself in the document's pane registry while
// its window exists, asks for its pane's one-time balloon tip when it takes the keyboard focus and then
// becomes the main frame's active view, answers context help, and hands typed characters to one
// overridable hook. A view whose pane is not built yet marks itself a placeholder: it then shows a note
// with its class name and keeps the names of the commands it was asked to run, in order. A built pane
// whose few commands still wait for their own work keeps their names too, and shows no note.
#pragma once

#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"
#include "document/corvanedoc.h"

#include <functional>
#include <string>
#include <vector>

// A command of a view whose pane is not built yet: it only records that it ran.
#define CV_RECORDED_COMMAND(name)                                                                                      \
    void name() {                                                                                                      \
        Record(#name);                                                                                                 \
    }

// How far a view's pane is built.
enum class ViewStage { kBuilt, kPlaceholder, kCommandsPending };
// Passed by the views still waiting for their own pane: the note and the call record are shown and kept.
inline constexpr ViewStage kPlaceholderView = ViewStage::kPlaceholder;
// Passed by the built views some of whose commands still only record that they ran.
inline constexpr ViewStage kCommandsPendingView = ViewStage::kCommandsPending;

class CHelpFormView : public CFormView {
public:
    // The empty placeholder form.
    static constexpr UINT kDefaultTemplate = 216;

    CHelpFormView() : CHelpFormView(kDefaultTemplate, "CHelpFormView") {}
    // A view without a slot in the registry.
    CHelpFormView(UINT nIDTemplate, const char *className, ViewStage stage = ViewStage::kBuilt)
        : CFormView(nIDTemplate), m_className(className), m_stage(stage) {}
    // A view that the registry's slot points at while its window exists.
    template <class View>
    CHelpFormView(UINT nIDTemplate, const char *className, View *CCorvaneDoc::*slot, ViewStage stage = ViewStage::kBuilt)
        : CFormView(nIDTemplate), m_className(className), m_stage(stage) {
        m_register = [slot](CCorvaneDoc &doc, CHelpFormView *self, bool on) {
            if (on) {
                View *view = static_cast<View *>(self);
                doc.*slot = view;
                self->m_registeredAs = view;
            } else {
                // Also reached from this base's destructor, when the derived view is already gone: the
                // slot is compared by the address it was given, without casting to the view's type.
                if (static_cast<void *>(doc.*slot) == self->m_registeredAs)
                    doc.*slot = nullptr;
                self->m_registeredAs = nullptr;
            }
            doc.UpdateMessageTargets();
        };
    }
    ~CHelpFormView() override;

    // The document, copied from the view's own when the window is made; null before. GUI thread only.
    CCorvaneDoc *GetCorvaneDoc() const { return m_pDoc; }
    const char *GetClassName() const { return m_className; }
    bool IsPlaceholder() const { return m_stage == ViewStage::kPlaceholder; }
    // The commands that only recorded that they ran, by name, in order.
    const std::vector<std::string> &GetCalls() const { return m_calls; }
    void Record(const char *name) {
        if (m_stage != ViewStage::kBuilt)
            m_calls.emplace_back(name);
    }
    CEdit &GetNote() { return m_wndNote; }

    // A character typed in the pane (WM_CHAR's three arguments); panes that type override it and call
    // the base for what they do not take. The base does the default processing.
    virtual void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags);

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnHelpInfo(WPARAM, LPARAM lParam);
    // The help context of a point of the pane: the control under it, else the pane itself (+ 0x50000).
    LRESULT OnHelpHitTest(WPARAM, LPARAM lParam);

    // Takes the view out of the document's registry. The base's destructor does it; a view whose members
    // may still reach the document while they go calls it from its own destructor first.
    void LeaveRegistry();

    CCorvaneDoc *m_pDoc = nullptr;

private:
    const char *m_className;
    ViewStage m_stage;
    std::function<void(CCorvaneDoc &, CHelpFormView *, bool)> m_register;
    CCorvaneDoc *m_pRegisteredIn = nullptr;
    void *m_registeredAs = nullptr; // the registry slot's value while registered
    CEdit m_wndNote;
    std::vector<std::string> m_calls;
};
