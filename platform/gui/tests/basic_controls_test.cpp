/*
 * Checks the MFC-style controls of the GUI layer against the Qt widgets behind them. A typical
 * test creates a control under a recording parent window, changes it through its own API, a window
 * message or simulated Qt input, then compares the control's state, the widget's state and the
 * messages the parent received. Since the record list only grows, tests clear it between phases so
 * that indexes and counts refer to the latest action. The dialog and status bar tests build their
 * own top-level windows instead of using the shared fixture.
 */
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "cvtest/gui.h"

#include <thread>

namespace {

using cvtest::SpinUntil;

// A parent that records what its controls tell it; UDN_DELTAPOS is refused while `veto` is set.
class Recorder : public CWnd {
public:
    // What the words mean depends on the message. For WM_COMMAND, low is the control id and high
    // the notification code; for the scroll messages, low is the TB_ code and high the position.
    // For WM_NOTIFY, low is the sender's id and high stays 0, with pos and delta filled in only
    // for UDN_DELTAPOS.
    struct Record {
        UINT message;
        WORD low;
        WORD high;
        int pos = 0;
        int delta = 0;
    };
    std::vector<Record> records;
    bool veto = false;

    // Commands and scroll messages stop here and never reach the base class, so a test sees
    // exactly what a control sent. The veto result is returned for every WM_NOTIFY, whatever its
    // code; everything not recorded goes on to CWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL) {
            records.push_back({message, LOWORD(wParam), HIWORD(wParam)});
            return 0;
        }
        if (message == WM_NOTIFY) {
            auto *hdr = reinterpret_cast<NMHDR *>(lParam);
            Record r{message, static_cast<WORD>(hdr->idFrom), 0};
            // The cast to NMUPDOWN is valid only for this code. Other notifications may carry a
            // different structure behind the common NMHDR.
            if (hdr->code == UDN_DELTAPOS) {
                r.pos = reinterpret_cast<NMUPDOWN *>(lParam)->iPos;
                r.delta = reinterpret_cast<NMUPDOWN *>(lParam)->iDelta;
            }
            records.push_back(r);
            return veto ? 1 : 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The parent is a fixture member, so it outlives the controls, which are locals of the test body.
// A failed assertion in SetUp keeps the body from running without a parent window.
struct GuiControls : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(parent.Create(nullptr, u"controls", WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    }
    Recorder parent;
};

// --- Buttons ----------------------------------------------------------------------------------------

// A push button made owner-drawn that keeps its default-button role, the way the program's own buttons
// do it: the type is remembered before the style becomes BS_OWNERDRAW, and the dialog learns about the
// default from WM_GETDLGCODE.
class DefaultKeepingButton : public CButton {
public:
    // Settled once, before the type bits are overwritten. m_bDefault, in contrast, follows each
    // later BM_SETSTYLE.
    BOOL m_bCanBeDefault = FALSE;
    BOOL m_bDefault = FALSE;
    std::vector<UINT> drawStates;

    void PreSubclassWindow() override {
        // The button type is a number within BS_TYPEMASK, not a set of separate flags, so writing
        // BS_OWNERDRAW below erases it. Reading it afterwards would match neither branch and leave
        // both members FALSE.
        const UINT type = GetStyle() & BS_TYPEMASK;
        if (type == BS_DEFPUSHBUTTON) {
            m_bDefault = TRUE;
            m_bCanBeDefault = TRUE;
        } else if (type == BS_PUSHBUTTON) {
            m_bCanBeDefault = TRUE;
        }
        ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
        CButton::PreSubclassWindow();
    }
    // Takes the default role from the requested type, then swaps that type for BS_OWNERDRAW before
    // default handling stores it. A request for BS_PUSHBUTTON therefore clears m_bDefault but
    // leaves the button drawing itself; types other than the two push button ones leave the role
    // unchanged.
    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam) {
        const UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
        if (type == BS_DEFPUSHBUTTON)
            m_bDefault = TRUE;
        else if (type == BS_PUSHBUTTON)
            m_bDefault = FALSE;
        return DefWindowProc(BM_SETSTYLE, (wParam & ~BS_TYPEMASK) | BS_OWNERDRAW, lParam);
    }
    UINT OnGetDlgCode() {
        UINT code = CButton::OnGetDlgCode();
        // At most one of the two codes is added. A button that was neither kind of push button,
        // and was never made default, reports only the base class's code.
        if (m_bCanBeDefault || m_bDefault)
            code |= m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
        return code;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        // Stored before painting so that a test can look at the last state after grabbing the
        // widget.
        drawStates.push_back(dis->itemState);
        CDC *dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 120, 0));
        // Without transparent mode the text would be drawn on boxes of the background colour, over
        // the fill just painted.
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(255, 255, 255));
        const std::u16string caption = GetWindowText();
        RECT rc = dis->rcItem;
        dc->DrawText(caption.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DefaultKeepingButton, CButton)
ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

constexpr UINT IDC_GO = 1234;
constexpr UINT IDC_NAME = 1235;

// Holds an edit to type Enter into and the owner-drawn default button, and logs each command id it
// receives in order.
class GoDialog : public CDialog {
public:
    GoDialog() : CDialog(310) {}
    DefaultKeepingButton go;
    CEdit name;
    std::vector<UINT> commands;

protected:
    void CreateControls(QWidget *host) override {
        auto *layout = new QVBoxLayout(host);
        ASSERT_TRUE(name.Create(WS_CHILD | WS_VISIBLE, RECT{}, this, IDC_NAME));
        ASSERT_TRUE(go.Create(u"Go", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, RECT{0, 0, 80, 24}, this, IDC_GO));
        // A fixed size keeps the layout from stretching the button, so the pixel probed by the
        // test stays inside a known area.
        go.GetWidget()->setFixedSize(80, 24);
        layout->addWidget(name.GetWidget());
        layout->addWidget(go.GetWidget());
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(LOWORD(wParam));
        // Swallowing IDC_GO keeps the dialog open for a second Enter. Other ids, IDOK among them,
        // go to the base class, which can then end the modal loop.
        if (LOWORD(wParam) == IDC_GO)
            return TRUE;
        return CDialog::OnCommand(wParam, lParam);
    }
};

TEST(GuiButton, OwnerDrawnButtonStaysTheDialogsDefault) {
    GoDialog dlg;
    // DoModal blocks, so the checks are queued beforehand and run inside its event loop. The
    // second Enter at the end of this lambda is what closes the dialog and lets DoModal return.
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_EQ(dlg.go.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
        EXPECT_TRUE(dlg.go.IsDialogDefault());
        // Focus goes to the edit so that Enter has to find the default button through the dialog,
        // not through the button's own key handling.
        dlg.name.SetFocus();
        QTest::keyClick(dlg.name.GetWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.commands, std::vector<UINT>{IDC_GO}) << "Enter pressed the owner-drawn default button";

        const QImage shot = dlg.go.GetWidget()->grab().toImage();
        // A corner pixel avoids the centred caption; green is the fill for a button that is not
        // selected.
        EXPECT_EQ(shot.pixelColor(3, 3), QColor(0, 120, 0)) << "DrawItem painted the button";
        ASSERT_FALSE(dlg.go.drawStates.empty());
        EXPECT_TRUE(dlg.go.drawStates.back() & ODS_DEFAULT);

        // The dialog takes the default away: the style message keeps the button owner-drawn, and Enter
        // falls back to the dialog's own IDOK.
        dlg.go.SetButtonStyle(BS_PUSHBUTTON);
        EXPECT_EQ(dlg.go.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
        EXPECT_FALSE(dlg.go.IsDialogDefault());
        QTest::keyClick(dlg.name.GetWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.commands, (std::vector<UINT>{IDC_GO, IDOK}));
}

TEST_F(GuiControls, ButtonChecksStatesAndClicks) {
    // Values a type cannot hold end up unchecked: a two-state box given BST_INDETERMINATE, or a
    // push button given BST_CHECKED. Only the three-state type keeps the indeterminate value.
    const struct {
        DWORD type;
        int set;
        int expected;
    } cases[] = {
        {BS_AUTOCHECKBOX, BST_CHECKED, BST_CHECKED},           {BS_AUTOCHECKBOX, BST_INDETERMINATE, BST_UNCHECKED},
        {BS_AUTO3STATE, BST_INDETERMINATE, BST_INDETERMINATE}, {BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED},
        {BS_PUSHBUTTON, BST_CHECKED, BST_UNCHECKED},
    };
    UINT id = 1500;
    for (const auto &c : cases) {
        CButton b;
        ASSERT_TRUE(b.Create(u"b", WS_CHILD | WS_VISIBLE | c.type, RECT{0, 0, 100, 20}, &parent, ++id));
        b.SetCheck(c.set);
        EXPECT_EQ(b.GetCheck(), c.expected) << "type " << c.type << " set " << c.set;
        // The low two bits of the state are the check value; pushed and focus flags sit above them
        // and must be masked off.
        EXPECT_EQ(static_cast<int>(b.GetState()) & 3, c.expected);
    }

    // A plain check box leaves its state to the owner; an automatic one flips. Both tell the parent.
    CButton plain, automatic;
    ASSERT_TRUE(plain.Create(u"plain", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, RECT{0, 30, 100, 50}, &parent, 1601));
    ASSERT_TRUE(
        automatic.Create(u"auto", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{0, 60, 100, 80}, &parent, 1602));
    parent.records.clear();
    // The point near the left edge hits the box itself; QTest's default, the centre of the widget,
    // could fall beside the short label.
    QTest::mouseClick(plain.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    QTest::mouseClick(automatic.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    EXPECT_EQ(plain.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(automatic.GetCheck(), BST_CHECKED);
    ASSERT_EQ(parent.records.size(), 2u);
    EXPECT_EQ(parent.records[0].low, 1601);
    EXPECT_EQ(parent.records[0].high, BN_CLICKED);
    EXPECT_EQ(parent.records[1].low, 1602);

    // The pushed look, and BM_CLICK.
    CButton push;
    ASSERT_TRUE(push.Create(u"push", WS_CHILD | WS_VISIBLE, RECT{0, 90, 100, 110}, &parent, 1603));
    push.SetState(TRUE);
    EXPECT_TRUE(push.GetButton()->isDown());
    EXPECT_TRUE(push.GetState() & BST_PUSHED);
    push.SetState(FALSE);
    EXPECT_FALSE(push.GetState() & BST_PUSHED);
    parent.records.clear();
    push.SendMessage(BM_CLICK, 0, 0);
    ASSERT_EQ(parent.records.size(), 1u);
    EXPECT_EQ(parent.records[0].low, 1603);
}

// --- Edit, combo --------------------------------------------------------------------------------------

// A picture button shows the picture of its state, the up picture where a state has none, and is
// clicked like any push button.
TEST_F(GuiControls, BitmapButtonShowsThePictureOfItsState) {
    // Pictures of one flat colour let a single pixel tell which picture is showing.
    const auto solid = [](QColor colour) {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    CBitmapButton button;
    // The rectangle is only 10 by 10, so the later 40 by 20 size can only come from SizeToContent.
    ASSERT_TRUE(button.Create(u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{10, 10, 20, 20}, &parent, 77));
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_FALSE(button.LoadBitmaps(QImage()));
    ASSERT_TRUE(button.LoadBitmaps(solid(Qt::red), solid(Qt::green), solid(Qt::blue)));
    button.SizeToContent();
    QWidget *widget = button.GetWidget();
    EXPECT_EQ(widget->size(), QSize(40, 20));
    // Grabs the widget afresh on every call, so each check sees the current state.
    const auto centre = [&] { return widget->grab().toImage().pixelColor(20, 10); };
    EXPECT_EQ(centre(), QColor(Qt::red));
    QTest::mousePress(widget, Qt::LeftButton);
    EXPECT_EQ(centre(), QColor(Qt::green));
    QTest::mouseRelease(widget, Qt::LeftButton);
    EXPECT_EQ(centre(), QColor(Qt::red));
    ASSERT_FALSE(parent.records.empty());
    EXPECT_EQ(parent.records.back().message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(parent.records.back().low, 77);
    // Asks for the focus picture directly, without depending on whether the window really has the
    // focus.
    EXPECT_EQ(button.PictureForState(ODS_FOCUS).pixelColor(0, 0), QColor(Qt::blue));
    button.EnableWindow(FALSE);
    EXPECT_EQ(centre(), QColor(Qt::red)) << "no disabled picture: the up picture";
    button.LoadBitmaps(solid(Qt::red), solid(Qt::green), solid(Qt::blue), solid(Qt::gray));
    EXPECT_EQ(centre(), QColor(Qt::gray));
}

TEST_F(GuiControls, EditTellsItsParentOfChangesAndKeepsItsLimit) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 24}, &parent, 1700));
    edit.SetLimitText(5);
    // Seven keys are typed but the limit is 5: the last two are dropped and send no EN_CHANGE,
    // hence five records.
    QTest::keyClicks(edit.GetWidget(), QStringLiteral("Holiday"));
    EXPECT_EQ(edit.GetWindowText(), u"Holid");
    EXPECT_EQ(parent.records.size(), 5u);
    EXPECT_EQ(parent.records.back().high, EN_CHANGE);
    // Setting the text from code also notifies the parent, unlike changes made to the combo and
    // list models below.
    edit.SetWindowText(u"Sea");
    EXPECT_EQ(parent.records.size(), 6u);
    // An end of -1 means up to the end of the text, so "Sea" from index 1 selects "ea".
    edit.SetSel(1, -1);
    EXPECT_EQ(edit.GetEdit()->selectedText(), QStringLiteral("ea"));
    EXPECT_FALSE(edit.SetReadOnly(TRUE) == FALSE);
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
}

TEST_F(GuiControls, ComboShowsItsModelAndReportsTheUsersChoice) {
    CComboBox model;
    CComboBoxView combo(model);
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 24}, &parent, 1800));
    // The model is filled from another thread, while the widget belongs to the GUI thread. The
    // view catches up through the event loop, so the test must spin until the entries appear
    // rather than check right after join.
    std::thread([&] {
        for (const char16_t *t : {u"Family", u"Friends", u"Work"})
            model.AddString(t);
        model.SetCurSel(1);
    }).join();
    QComboBox *box = combo.GetComboWidget();
    ASSERT_TRUE(SpinUntil([&] { return box->count() == 3 && box->currentIndex() == 1; }));
    EXPECT_EQ(box->itemText(2), QStringLiteral("Work"));
    EXPECT_TRUE(parent.records.empty()) << "code's changes notify nobody";

    // Qt emits activated only for a user's choice, so emitting it stands in for picking "Work".
    emit box->activated(2);
    EXPECT_EQ(model.GetCurSel(), 2);
    // The user settled on the entry, then the selection changed.
    ASSERT_EQ(parent.records.size(), 2u);
    EXPECT_EQ(parent.records[0].low, 1800);
    EXPECT_EQ(parent.records[0].high, CBN_SELENDOK);
    EXPECT_EQ(parent.records[1].low, 1800);
    EXPECT_EQ(parent.records[1].high, CBN_SELCHANGE);

    model.DeleteString(0);
    // Applies the pending model change at once instead of waiting for the event loop.
    combo.Flush();
    EXPECT_EQ(box->count(), 2);
    // The expected text comes from the model, so the check holds whatever index the selection has
    // after the deletion.
    EXPECT_EQ(box->currentText(), QString::fromStdU16String([&] {
                  std::u16string t;
                  model.GetLBText(model.GetCurSel(), t);
                  return t;
              }()));
}

TEST_F(GuiControls, ListShowsItsModelsSelectionAndReportsTheUsersChoice) {
    CListBox model;
    CListBoxView list(model);
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL, RECT{0, 0, 200, 120}, &parent, 1801));
    std::thread([&] {
        for (const char16_t *t : {u"abc", u"trips", u"zoo"})
            model.AddString(t);
        // Selects items 1 and 2, leaving item 0 free for the user's turn below.
        model.SelItemRange(TRUE, 1, 2);
    }).join();
    QListWidget *widget = list.GetListWidget();
    ASSERT_TRUE(SpinUntil([&] { return widget->count() == 3 && widget->selectedItems().size() == 2; }));
    EXPECT_FALSE(widget->item(0)->isSelected());
    EXPECT_TRUE(widget->item(2)->isSelected());
    EXPECT_TRUE(parent.records.empty()) << "code's changes notify nobody";

    widget->item(0)->setSelected(true);
    EXPECT_EQ(model.GetSel(0), 1);
    EXPECT_EQ(model.GetSelCount(), 3) << "a multiple-selection list adds to the selection";
    ASSERT_FALSE(parent.records.empty());
    EXPECT_EQ(parent.records.back().low, 1801);
    EXPECT_EQ(parent.records.back().high, LBN_SELCHANGE);
}

// --- Progress, slider, spin ---------------------------------------------------------------------------

TEST_F(GuiControls, ProgressStaysInItsRangeAndStepsAround) {
    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 16}, &parent, 1900));
    int low = -1, high = -1;
    progress.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);

    progress.SetRange(0, 50);
    // Setters return the previous value: 70 is clamped to 50, and the call returns the old 0.
    EXPECT_EQ(progress.SetPos(70), 0);
    EXPECT_EQ(progress.GetPos(), 50);
    EXPECT_EQ(progress.SetPos(40), 50);
    EXPECT_EQ(progress.SetStep(20), 10);
    // 40 + 20 = 60 passes the limit of 50 by 10, so the position wraps to 10. OffsetPos below
    // clamps instead: 10 - 30 gives 0.
    EXPECT_EQ(progress.StepIt(), 40);
    EXPECT_EQ(progress.GetPos(), 10) << "a step past the end starts again from the beginning";
    EXPECT_EQ(progress.OffsetPos(-30), 10);
    EXPECT_EQ(progress.GetPos(), 0);
    EXPECT_EQ(progress.GetProgressBar()->value(), 0);

    // PBM_SETRANGE carries unsigned 16-bit limits.
    progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 40000));
    progress.GetRange(low, high);
    EXPECT_EQ(high, 40000);
    progress.SetRange32(-10, 100000);
    progress.SetPos(-20);
    EXPECT_EQ(progress.GetPos(), -10);
}

TEST_F(GuiControls, SliderReportsTheUsersMovesOnly) {
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 30}, &parent, 2000));
    slider.SetRange(1, 9);
    slider.SendMessage(TBM_SETPAGESIZE, 0, 3);
    slider.SetPos(4);
    EXPECT_EQ(slider.GetPos(), 4);
    EXPECT_EQ(slider.GetRangeMin(), 1);
    EXPECT_EQ(slider.GetRangeMax(), 9);
    EXPECT_TRUE(parent.records.empty());

    slider.GetWidget()->setFocus();
    // Qt's Page Up raises the value by the page size, 4 + 3 = 7, and the parent hears of it as
    // TB_PAGEDOWN.
    QTest::keyClick(slider.GetWidget(), Qt::Key_PageUp);
    ASSERT_TRUE(SpinUntil([&] { return parent.records.size() == 2; }));
    EXPECT_EQ(parent.records[0].message, WM_HSCROLL);
    EXPECT_EQ(parent.records[0].low, TB_PAGEDOWN);
    EXPECT_EQ(parent.records[1].low, TB_ENDTRACK);
    EXPECT_EQ(slider.GetPos(), 7);

    parent.records.clear();
    emit slider.GetSlider()->sliderMoved(8);
    ASSERT_EQ(parent.records.size(), 1u);
    EXPECT_EQ(parent.records[0].low, TB_THUMBTRACK);
    EXPECT_EQ(parent.records[0].high, 8);
}

TEST_F(GuiControls, SpinAsksItsParentAndKeeps16BitRanges) {
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 24}, &parent, 2100));
    // UDM_SETRANGE: upper limit in the low word, lower in the high word, both signed.
    spin.SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(59), static_cast<WORD>(-59)));
    int low = 0, high = 0;
    spin.GetRange32(low, high);
    EXPECT_EQ(low, -59);
    EXPECT_EQ(high, 59);
    EXPECT_EQ(spin.SendMessage(UDM_GETRANGE, 0, 0), MAKELPARAM(59, static_cast<WORD>(-59)));
    spin.SetPos(-3);
    // The position travels in the low word, -3 as 65533, so it needs the cast to short; a high
    // word of 0 marks it as valid.
    EXPECT_EQ(static_cast<short>(LOWORD(spin.GetPos())), -3);
    EXPECT_EQ(HIWORD(spin.GetPos()), 0);

    QSpinBox *box = spin.GetSpinBox();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(parent.records.size(), 1u);
    EXPECT_EQ(parent.records[0].message, WM_NOTIFY);
    // The notification goes out before the change, so it carries the old position -3 and the
    // proposed step of 1.
    EXPECT_EQ(parent.records[0].pos, -3);
    EXPECT_EQ(parent.records[0].delta, 1);
    EXPECT_EQ(spin.GetPos32(), -2);
    EXPECT_EQ(box->value(), -2);

    parent.veto = true;
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(spin.GetPos32(), -2) << "the parent refused the change";
    parent.veto = false;

    // A range that runs downwards: the up arrow lowers the position.
    spin.SetRange(100, 0);
    spin.SetPos(50);
    parent.records.clear();
    QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(parent.records.size(), 1u);
    EXPECT_EQ(parent.records[0].delta, -1);
    EXPECT_EQ(spin.GetPos32(), 49);

    // A position beyond 16 bits: the low word cannot hold it and the high word says so.
    spin.SetRange32(0, 100000);
    spin.SetPos(70000);
    EXPECT_NE(HIWORD(spin.GetPos()), 0);
    EXPECT_EQ(spin.GetPos32(), 70000);
}

// --- Status bar ---------------------------------------------------------------------------------------

TEST(GuiStatusBar, PanesByIndex) {
    CFrameWnd frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0));
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(&frame));
    EXPECT_EQ(qobject_cast<QMainWindow *>(frame.GetWidget())->statusBar(), bar.GetStatusBar());
    // Panes are addressed by position in this array, with the separator as pane 0; an id that is
    // not listed maps to -1.
    const UINT indicators[] = {ID_SEPARATOR, 59137, 59138};
    ASSERT_TRUE(bar.SetIndicators(indicators, 3));
    EXPECT_EQ(bar.GetCount(), 3);
    EXPECT_EQ(bar.CommandToIndex(59138), 2);
    EXPECT_EQ(bar.CommandToIndex(1), -1);
    // The text looks like markup but must come back unchanged, as plain characters.
    ASSERT_TRUE(bar.SetPaneText(1, u"<b>12 files</b>"));
    EXPECT_EQ(bar.GetPaneText(1), u"<b>12 files</b>");
    EXPECT_FALSE(bar.SetPaneText(3, u"x"));
    bar.SetPaneWidth(2, 90);
    // Lets the event loop run so that the layout applies the new width before the pane is
    // measured.
    QTest::qWait(1);
    RECT rc;
    bar.GetItemRect(2, &rc);
    EXPECT_GE(rc.right - rc.left, 90);
}

} // namespace
