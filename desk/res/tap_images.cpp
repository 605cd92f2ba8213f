// The TAP pane's tab images and button icons: a coloured disc, square or bar per state, so that the
// states stay apart at 16 pixels.
#include "res/tap_images.h"

#include "cvplatformgui/drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace cvres {
namespace {

enum class Shape { Disc, Square, Ring, Bar, Cross, Arrow, Diamond, Pin };

struct Look {
    Shape shape;
    QColor colour;
    // A small second mark in the lower right corner (a parameter tab, an exclusive child, a value).
    QColor corner;
};

const QColor kNone(0, 0, 0, 0);
const QColor kBlack(30, 30, 30), kGreen(40, 170, 60), kBlue(50, 90, 210), kYellow(230, 190, 30), kRed(210, 40, 40),
    kGrey(150, 150, 150), kOrange(240, 130, 20), kPurple(140, 60, 170), kTeal(20, 150, 150);

QImage Draw(const Look &look, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    p.setPen(QPen(look.colour.darker(140), s / 16.0));
    p.setBrush(look.colour);
    switch (look.shape) {
    case Shape::Disc:
        p.drawEllipse(box);
        break;
    case Shape::Square:
        p.drawRect(box);
        break;
    case Shape::Ring:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(look.colour, s / 6.0));
        p.drawEllipse(box.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05));
        break;
    case Shape::Bar:
        p.drawRect(QRectF(s * 0.1, s * 0.4, s * 0.8, s * 0.2));
        break;
    case Shape::Cross:
        p.setPen(QPen(look.colour, s / 6.0));
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    case Shape::Arrow: {
        QPainterPath path;
        path.moveTo(s * 0.15, s * 0.2);
        path.lineTo(s * 0.85, s * 0.5);
        path.lineTo(s * 0.15, s * 0.8);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Shape::Diamond: {
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.1);
        path.lineTo(s * 0.9, s * 0.5);
        path.lineTo(s * 0.5, s * 0.9);
        path.lineTo(s * 0.1, s * 0.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Shape::Pin:
        p.drawEllipse(QRectF(s * 0.25, s * 0.1, s * 0.5, s * 0.5));
        p.setPen(QPen(look.colour.darker(140), s / 8.0));
        p.drawLine(QPointF(s * 0.5, s * 0.6), QPointF(s * 0.5, s * 0.95));
        break;
    }
    if (look.corner.alpha() > 0) {
        p.setPen(QPen(Qt::white, s / 16.0));
        p.setBrush(look.corner);
        p.drawEllipse(QRectF(s * 0.55, s * 0.55, s * 0.42, s * 0.42));
    }
    return image;
}

// In image-list order; see ComputeTabImage for the roles.
const std::array<Look, kTabImageCount> kTabLooks = {{
    {Shape::Square, kGrey, kNone},    // 0 plain
    {Shape::Arrow, kGrey, kNone},     // 1 tab-making, not in the file
    {Shape::Disc, kBlack, kNone},     // 2 applied
    {Shape::Disc, kGreen, kNone},     // 3 pending
    {Shape::Disc, kBlue, kNone},      // 4
    {Shape::Pin, kOrange, kNone},     // 5 pinned
    {Shape::Arrow, kGrey, kYellow},   // 6 tab-making, skipped
    {Shape::Disc, kYellow, kNone},    // 7
    {Shape::Ring, kBlue, kNone},      // 8
    {Shape::Bar, kPurple, kNone},     // 9 bypassed
    {Shape::Diamond, kTeal, kNone},   // 10 no node, the summary tab
    {Shape::Cross, kRed, kNone},      // 11 to be removed
    {Shape::Pin, kBlack, kNone},      // 12 pinned, applied
    {Shape::Pin, kOrange, kBlack},    // 13 pinned, held
    {Shape::Ring, kGreen, kNone},     // 14 the tab being named
    {Shape::Ring, kGrey, kNone},      // 15
    {Shape::Ring, kBlack, kNone},     // 16
    {Shape::Ring, kRed, kNone},       // 17
    {Shape::Disc, kBlack, kYellow},   // 18 applied, skipped
    {Shape::Square, kPurple, kGreen}, // 19 the picture region's node
}};

// In TapIcon order from kTapIconSpecialOnParameterTab.
const std::array<Look, kTapIconEnd - kTapIconSpecialOnParameterTab> kIconLooks = {{
    {Shape::Diamond, kTeal, kBlue},  // special on parameter tab, attractor
    {Shape::Diamond, kTeal, kNone},  // special
    {Shape::Ring, kGrey, kNone},     // navigation blank
    {Shape::Arrow, kBlue, kNone},    // Skip
    {Shape::Square, kBlue, kNone},   // Same
    {Shape::Square, kBlue, kGreen},  // Same Auto
    {Shape::Arrow, kBlue, kGreen},   // Auto Skip
    {Shape::Square, kGrey, kNone},   // plain
    {Shape::Pin, kBlack, kNone},     // pinned, applied
    {Shape::Pin, kOrange, kBlack},   // pinned, held
    {Shape::Pin, kOrange, kNone},    // pinned
    {Shape::Disc, kGreen, kBlue},    // pending on parameter tab
    {Shape::Disc, kGreen, kRed},     // pending with exclusive child
    {Shape::Arrow, kGreen, kNone},   // tab-making pending
    {Shape::Disc, kGreen, kYellow},  // pending with value
    {Shape::Disc, kGreen, kNone},    // pending
    {Shape::Cross, kRed, kBlue},     // exclusive to be removed on parameter tab
    {Shape::Arrow, kRed, kRed},      // exclusive tab-making to be removed
    {Shape::Cross, kRed, kNone},     // to be removed
    {Shape::Arrow, kRed, kNone},     // tab-making to be removed
    {Shape::Disc, kBlack, kBlue},    // applied on parameter tab
    {Shape::Disc, kBlack, kRed},     // applied with exclusive child
    {Shape::Arrow, kBlack, kNone},   // tab-making applied
    {Shape::Disc, kBlack, kNone},    // applied
    {Shape::Disc, kBlack, kYellow},  // applied with value
    {Shape::Arrow, kGrey, kNone},    // leads to tab
    {Shape::Diamond, kTeal, kRed},   // attractor, busy
    {Shape::Square, kPurple, kNone}, // marked
}};

} // namespace

QIcon TabImage(int index) {
    if (index < 0 || index >= kTabImageCount)
        return {};
    return QIcon(QPixmap::fromImage(Draw(kTabLooks[static_cast<std::size_t>(index)], 16)));
}

void RegisterTapIcons() {
    static bool s_done = false;
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    // A button's width leaves 40 pixels beside its caption: the icon and its gaps (10 before the text, 6
    // after it) fit in that at 24 pixels.
    for (std::size_t i = 0; i < kIconLooks.size(); ++i)
        cvgui::RegisterIconResource(static_cast<WORD>(kTapIconSpecialOnParameterTab + i), Draw(kIconLooks[i], 24));
}

} // namespace cvres
