// The panes' font from the settings, shared by the panes that show the user's texts.
#include "document/pane_font.h"

#include "document/corvanedoc.h"

#include <algorithm>

QFont PaneFont(const CCorvaneDoc &doc) {
    QFont font(QString::fromStdU16String(doc.m_strFontTypeFace.empty() ? u"Tahoma" : doc.m_strFontTypeFace));
    font.setPointSizeF(std::clamp(doc.m_nFontPointSize, 10, 500) / 10.0);
    const QString style = QString::fromStdU16String(doc.m_strFontStyle);
    if (style.compare(u"Bold", Qt::CaseInsensitive) == 0) {
        font.setWeight(QFont::Bold);
    } else if (style.compare(u"Italic", Qt::CaseInsensitive) == 0) {
        font.setItalic(true);
    } else if (style.compare(u"Bold Italic", Qt::CaseInsensitive) == 0) {
        font.setWeight(QFont::Bold);
        font.setItalic(true);
    }
    return font;
}
