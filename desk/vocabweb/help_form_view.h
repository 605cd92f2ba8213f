// The base of the pane views: a form view that registers itself in the document's pane registry while
// its window exists and asks for its pane's one-time balloon tip when it takes the keyboard focus. Until
// a pane's own issue builds it, its view is this base alone: a note field showing the class name, and
// the names of the commands it was asked to run, in order.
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

class CHelpFormView : public CFormView {
public:
    // A view without a slot in the registry.
    CHelpFormView(UINT nIDTemplate, const char *className) : CFormView(nIDTemplate), m_className(className) {}
    // A view that the registry's slot points at while its window exists.
    template <class View>
    CHelpFormView(UINT nIDTemplate, const char *className, View *CCorvaneDoc::*slot)
        : CFormView(nIDTemplate), m_className(className) {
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

    CCorvaneDoc *GetCorvaneDoc() const;
    const char *GetClassName() const { return m_className; }
    // The commands the view was asked to run, by name.
    const std::vector<std::string> &GetCalls() const { return m_calls; }
    void Record(const char *name) { m_calls.emplace_back(name); }
    CEdit &GetNote() { return m_wndNote; }

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);

private:
    const char *m_className;
    std::function<void(CCorvaneDoc &, CHelpFormView *, bool)> m_register;
    CCorvaneDoc *m_pRegisteredIn = nullptr;
    void *m_registeredAs = nullptr; // the registry slot's value while registered
    CEdit m_wndNote;
    std::vector<std::string> m_calls;
};
