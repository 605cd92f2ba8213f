// The tab row that CTabCtrl draws: tabs wrapped into rows, chosen by the owner.
#pragma once

#include "cvplatformgui/controls.h"

#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

#include <functional>
#include <vector>

namespace cvgui {

// A row of tabs, or with multiple rows several, wrapped to the widget's width; the row holding the
// current tab is the one next to the pages, as the tab controls of the platform put it.
class TabRow : public QWidget {
public:
    struct Tab {
        QString text;
        int image = -1;
        LPARAM data = 0;
        QRect rect;
        int row = 0;
        // The measured width; -1 until measured, and again once the text, picture or font changes. Measuring
        // shapes the text, which a row of hundreds of tabs laid out at each insertion cannot afford.
        mutable int width = -1;
    };
    explicit TabRow(QWidget *parent = nullptr);

    void SetMultiRow(bool on);
    bool IsMultiRow() const { return m_multiRow; }
    void SetImageList(const CImageList *images);
    int count() const { return static_cast<int>(m_tabs.size()); }
    const Tab &tab(int index) const { return m_tabs[static_cast<std::size_t>(index)]; }
    Tab &tab(int index) { return m_tabs[static_cast<std::size_t>(index)]; }
    int Insert(int index, Tab tab);
    void Remove(int index);
    void Clear();
    int currentIndex() const { return m_current; }
    void SetCurrent(int index);
    int focusIndex() const { return m_focus; }
    void SetFocusIndex(int index);
    QRect tabRect(int index) const;
    int tabAt(QPoint pt) const;
    int RowCount() const;
    // Lays the tabs out again (after a text, image or size change).
    void Relayout();

    // The single row's scroller: the first tab shown, and where the scroller sits (empty when hidden).
    int FirstShown() const { return m_first; }
    void SetFirstShown(int index);
    QRect ScrollerRect() const;

    // The user asks for a tab (a click, an arrow key); the owner decides.
    std::function<void(int index)> m_onPick;
    std::function<void()> m_onRightClick;
    // A left click released over a tab.
    std::function<void()> m_onClick;
    // An arrow of the scroller asks for another first tab.
    std::function<void(int first)> m_onScroll;
    // Draws over the tabs at the end of each paint.
    std::function<void(QPainter &)> m_onPainted;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int TabWidth(const Tab &tab) const;
    void ForgetWidths();
    int RowHeight() const;
    int LayoutHeight(int width) const;
    // The smallest first tab from which the rest fits beside the scroller.
    int LastFirst(int width) const;

    std::vector<Tab> m_tabs;
    const CImageList *m_images = nullptr;
    bool m_multiRow = false;
    int m_current = -1;
    int m_focus = -1;
    int m_rows = 0;
    int m_first = 0;
    QWidget *m_scroller = nullptr;
};

} // namespace cvgui
