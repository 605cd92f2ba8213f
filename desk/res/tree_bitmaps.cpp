// The 16 x 16 pictures of the keyword trees' node images, drawn for the program: tabs, asterisks,
// discs, boxes and the other shapes of the tree image table, each under its bitmap id. Pictures that
// share a description but not an id differ in a small detail, so that every id is its own picture.
#include "res/tree_bitmaps.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>

namespace {

// Paints a tree node's picture from its bitmap id. DrawTreeBitmap looks the id up in two fixed
// tables, first the one of full descriptions, then the one of notched discs and splashes, and an
// id in neither gives a null image. A description is a shape, a colour, an optional mark and an
// optional second colour; DrawShape paints the body, DrawMark lays the detail over it and
// DrawNotch adds the type's dot. All three work on the same painter, whose pen, brush and font
// carry over from one step to the next, so each step sets what it needs.
enum class Shape {
    Blank,
    Tab,
    CurvedArrow,
    Asterisk,
    Bubble,
    Paper,
    Folder,
    Box,
    DoubleArrow,
    House,
    WhiteArrow,
    Magnet,
    SweepSquare,
    LetterP,
    FourSquares,
    Camera,
    LetterD,
    Player,
    Clipboard,
    Badge,
    Sun,
    Link,
    Spool,
    Brick,
    NoEntry,
    Dish,
    Figure,
    Face,
    Rack,
    Scissors,
    Key,
    SpiralDisc,
    Frame,
    Disc,
    Cube,
    Gear,
    Triangle,
    Splash,
    Chain,
    FaceInCircle,
};

// The small detail that keeps pictures of the same shape and colour apart. DrawMark paints it,
// except in two pairs that DrawShape handles itself: Bar on a Figure and NumberSign on a Badge.
enum class Mark {
    None,
    Bar,
    Box,
    Gear,
    Burst,
    RedFigure,
    Card,
    Bird,
    NumberSign,
    Clock,
    Leaves,
    HalfRed,
    Stem,
    Half,
    Tab
};

// One table row. What the second colour does depends on the shape and on the mark, and both may
// use it: for 630 it colours the line at the tab's foot as well as the bar.
struct Picture {
    Shape shape;
    QRgb colour;
    Mark mark = Mark::None;
    // Zero means that there is no second colour. The drawing tests the raw value, so a real colour
    // must not be 0; the constants below all carry a full alpha byte.
    QRgb second = 0;
};

constexpr QRgb kGrey = 0xFF8C8C8C, kTeal = 0xFF008792, kBlue = 0xFF2860C8, kGreen = 0xFF2EA043, kRed = 0xFFD03030,
               kOrange = 0xFFF29E1F, kYellow = 0xFFE8C820, kBlack = 0xFF202020, kBrown = 0xFF8B5A2B, kGold = 0xFFD4A017,
               kWhite = 0xFFFFFFFF, kCyan = 0xFF20C0E0, kMagenta = 0xFFC020A0;

// Built on the first call and unchanged afterwards, so pointers to its entries stay good while the
// program runs. Keys must be unique: of two rows with the same id the map keeps one without any
// message. An id listed here is not looked up in TypeMarks.
const std::map<UINT, Picture> &Pictures() {
    static const std::map<UINT, Picture> pictures = {
        // The black block's node types.
        {132, {Shape::Blank, kGrey}},
        {125, {Shape::Tab, kGrey}},
        {128, {Shape::Tab, kGrey, Mark::Bar}},
        {122, {Shape::Tab, kTeal}},
        {135, {Shape::CurvedArrow, kBlue}},
        {137, {Shape::CurvedArrow, kBlue, Mark::Stem}},
        {140, {Shape::Asterisk, kGreen}},
        {142, {Shape::Tab, kTeal, Mark::Bar}},
        {145, {Shape::Bubble, kWhite}},
        {146, {Shape::Paper, kWhite}},
        {147, {Shape::Folder, kYellow}},
        {651, {Shape::Box, kBrown}},
        {159, {Shape::DoubleArrow, kGreen}},
        {160, {Shape::Tab, kRed}},
        {802, {Shape::House, kBlue, Mark::Box}},
        {158, {Shape::WhiteArrow, kWhite}},
        {417, {Shape::Asterisk, kTeal}},
        {848, {Shape::Tab, kGreen, Mark::HalfRed}},
        // Attractors, compartments and structure.
        {421, {Shape::Magnet, kRed}},
        {622, {Shape::SweepSquare, kBlack}},
        {598, {Shape::LetterP, kBlue}},
        {626, {Shape::FourSquares, kCyan}},
        {609, {Shape::Camera, kBlack}},
        {611, {Shape::LetterD, kBlack}},
        {620, {Shape::Player, kGrey}},
        {624, {Shape::Clipboard, kBrown}},
        {618, {Shape::Badge, kBlue}},
        {600, {Shape::Sun, kOrange}},
        {628, {Shape::Asterisk, kGrey}},
        {630, {Shape::Tab, kTeal, Mark::Bar, kBlack}},
        {632, {Shape::Link, kGrey}},
        {634, {Shape::Spool, kGreen}},
        // Ownership: asterisks, tabs, bricks, racks and cubes.
        {570, {Shape::Asterisk, kGreen, Mark::Half, kGreen}},
        {568, {Shape::Asterisk, kGreen, Mark::Stem}},
        {573, {Shape::Asterisk, kTeal, Mark::Half, kTeal}},
        {575, {Shape::Asterisk, kTeal, Mark::Half}},
        {554, {Shape::Asterisk, kOrange, Mark::Half}},
        {578, {Shape::Asterisk, kRed}},
        {580, {Shape::Asterisk, kRed, Mark::Half}},
        {584, {Shape::Tab, kGreen}},
        {595, {Shape::Tab, kTeal, Mark::None, kWhite}},
        {582, {Shape::Tab, kOrange}},
        {586, {Shape::Tab, kRed, Mark::None, kWhite}},
        {588, {Shape::Tab, kBlack}},
        {807, {Shape::Brick, kGreen}},
        {805, {Shape::Brick, kBlue}},
        {806, {Shape::Brick, kOrange}},
        {808, {Shape::Brick, kRed}},
        {809, {Shape::Brick, kBlack}},
        {812, {Shape::Rack, kGreen}},
        {814, {Shape::Rack, kBlue}},
        {813, {Shape::Rack, kRed}},
        {810, {Shape::Rack, kGrey}},
        {811, {Shape::Rack, kBrown}},
        {850, {Shape::Cube, kRed}},
        {851, {Shape::Cube, kOrange}},
        {852, {Shape::Cube, kGreen}},
        {853, {Shape::Cube, kBlack}},
        {849, {Shape::Cube, kTeal}},
        // Guidance.
        {648, {Shape::NoEntry, kRed}},
        {646, {Shape::Dish, kGrey}},
        {644, {Shape::Tab, kTeal, Mark::Burst}},
        {642, {Shape::Figure, kRed}},
        {636, {Shape::Figure, kRed, Mark::None, kYellow}},
        {638, {Shape::Figure, kGreen}},
        {798, {Shape::Figure, kGreen, Mark::Bar}},
        {754, {Shape::Tab, kTeal, Mark::RedFigure}},
        {804, {Shape::Face, kOrange}},
        {640, {Shape::Face, kYellow, Mark::None, kBlack}},
        // The rest of the black block.
        {818, {Shape::Badge, kTeal, Mark::NumberSign}},
        {820, {Shape::Scissors, kGrey}},
        {822, {Shape::DoubleArrow, kGreen, Mark::Stem}},
        {823, {Shape::Tab, kTeal, Mark::Card}},
        {824, {Shape::Tab, kTeal, Mark::Bird}},
        {825, {Shape::Tab, kTeal, Mark::NumberSign}},
        {826, {Shape::Tab, kTeal, Mark::Bar, kGrey}},
        {827, {Shape::Tab, kTeal, Mark::Clock}},
        {799, {Shape::Tab, kGrey, Mark::Box}},
        {801, {Shape::Tab, kGrey, Mark::Box, kBlack}},
        {800, {Shape::Key, kGrey, Mark::Box}},
        {755, {Shape::Tab, kTeal, Mark::RedFigure, kOrange}},
        {405, {Shape::SpiralDisc, kBrown}},
        {836, {Shape::Frame, kGold}},
        {837, {Shape::Frame, kBrown}},
        {835, {Shape::SpiralDisc, kYellow}},
        {834, {Shape::Disc, kBlack}},
        {816, {Shape::Box, kBrown, Mark::Stem}},
        {832, {Shape::Key, kGrey}},
        {855, {Shape::Gear, kGrey, Mark::Stem}},
        {856, {Shape::Tab, kGrey, Mark::Gear}},
        {857, {Shape::House, kBlue, Mark::Gear}},
        {854, {Shape::Tab, kGrey, Mark::Gear, kBlack}},
        {858, {Shape::Triangle, kYellow}},
        {1008, {Shape::FaceInCircle, kOrange}},
        {1014, {Shape::Frame, kBlack, Mark::None, kTeal}},
        {1040, {Shape::Tab, kTeal, Mark::Leaves}},
        {1041, {Shape::House, kRed, Mark::None, kWhite}},
        {1032, {Shape::Figure, kBlue}},
        {830, {Shape::Chain, kGrey}},
        // The state blocks: discs, the green and blue roots, the burst tab for the other node types, the
        // yellow-tinted type pictures and the red splashes.
        {163, {Shape::Disc, kGrey, Mark::Half}},
        {180, {Shape::Disc, kGreen, Mark::Tab}},
        {175, {Shape::Asterisk, kGreen, Mark::Tab}},
        {179, {Shape::Tab, kTeal, Mark::Burst, kOrange}},
        {193, {Shape::Asterisk, kBlue}},
        {197, {Shape::Disc, kBlue, Mark::Burst}},
        {224, {Shape::Tab, kYellow}},
        {222, {Shape::Tab, kYellow, Mark::Bar}},
        {246, {Shape::Tab, kYellow, Mark::None, kTeal}},
        {235, {Shape::CurvedArrow, kYellow}},
        {233, {Shape::CurvedArrow, kYellow, Mark::Stem}},
        {227, {Shape::Asterisk, kYellow}},
        {229, {Shape::Tab, kYellow, Mark::Bar, kTeal}},
        {242, {Shape::Bubble, kYellow}},
        {220, {Shape::Paper, kYellow}},
        {240, {Shape::Folder, kYellow, Mark::Stem}},
        {333, {Shape::WhiteArrow, kYellow}},
        {244, {Shape::DoubleArrow, kYellow}},
        {248, {Shape::Tab, kYellow, Mark::None, kRed}},
        {237, {Shape::Tab, kYellow, Mark::Burst}},
        {228, {Shape::Asterisk, kRed, Mark::Stem}},
        {400, {Shape::Disc, kGreen, Mark::Clock}},
        {411, {Shape::Disc, kBlue, Mark::Clock}},
        {530, {Shape::Splash, kRed, Mark::Clock}},
        {1013, {Shape::Frame, kBlack, Mark::None, kGreen}},
        {1015, {Shape::Frame, kBlack, Mark::None, kBlue}},
        {1016, {Shape::Frame, kBlack, Mark::None, kRed}},
    };
    return pictures;
}

// The discs and splashes of one node type in the green, blue and red blocks: the same shape, a notch
// at the type's own angle.
const std::map<UINT, std::pair<Picture, int>> &TypeMarks() {
    // The number is the notch's turn in steps of 22.5 degrees. The same turn marks the same node
    // type in each colour, as with 183, 191 and 223, all at turn 2. Within one colour no turn may
    // repeat, or two ids would look the same; turns 16 apart coincide too.
    static const std::map<UINT, std::pair<Picture, int>> marks = {
        {183, {{Shape::Disc, kGreen}, 2}},  {177, {{Shape::Disc, kGreen}, 3}},  {184, {{Shape::Disc, kGreen}, 4}},
        {185, {{Shape::Disc, kGreen}, 5}},  {173, {{Shape::Disc, kGreen}, 7}},  {171, {{Shape::Disc, kGreen}, 8}},
        {169, {{Shape::Disc, kGreen}, 9}},  {167, {{Shape::Disc, kGreen}, 10}}, {178, {{Shape::Disc, kGreen}, 11}},
        {165, {{Shape::Disc, kGreen}, 12}}, {164, {{Shape::Disc, kGreen}, 13}}, {192, {{Shape::Disc, kBlue}, 1}},
        {191, {{Shape::Disc, kBlue}, 2}},   {210, {{Shape::Disc, kBlue}, 3}},   {196, {{Shape::Disc, kBlue}, 4}},
        {195, {{Shape::Disc, kBlue}, 5}},   {194, {{Shape::Disc, kBlue}, 7}},   {200, {{Shape::Disc, kBlue}, 8}},
        {190, {{Shape::Disc, kBlue}, 9}},   {198, {{Shape::Disc, kBlue}, 10}},  {219, {{Shape::Disc, kBlue}, 11}},
        {201, {{Shape::Disc, kBlue}, 12}},  {218, {{Shape::Disc, kBlue}, 13}},  {226, {{Shape::Splash, kRed}, 1}},
        {223, {{Shape::Splash, kRed}, 2}},  {247, {{Shape::Splash, kRed}, 3}},  {236, {{Shape::Splash, kRed}, 4}},
        {234, {{Shape::Splash, kRed}, 5}},  {230, {{Shape::Splash, kRed}, 7}},  {243, {{Shape::Splash, kRed}, 8}},
        {221, {{Shape::Splash, kRed}, 9}},  {241, {{Shape::Splash, kRed}, 10}}, {334, {{Shape::Splash, kRed}, 11}},
        {245, {{Shape::Splash, kRed}, 12}}, {249, {{Shape::Splash, kRed}, 13}}, {239, {{Shape::Splash, kRed}, 14}},
    };
    return marks;
}

void DrawTab(QPainter &p, QColor c) {
    QPainterPath path;
    path.moveTo(1, 14);
    path.lineTo(1, 5);
    path.lineTo(4, 2);
    path.lineTo(12, 2);
    path.lineTo(15, 5);
    path.lineTo(15, 14);
    path.closeSubpath();
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawPath(path);
}

// Three strokes through the centre, 60 degrees apart, make six arms. For k = 1 the stroke runs
// from about (11, 13.2) to (5, 2.8). The round caps add 1.25 to the length of 6, which still stays
// inside the 8 pixels to the edge.
void DrawAsterisk(QPainter &p, QColor c) {
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 3; ++k) {
        const double a = k * M_PI / 3;
        p.drawLine(QPointF(8 + 6 * std::cos(a), 8 + 6 * std::sin(a)),
                   QPointF(8 - 6 * std::cos(a), 8 - 6 * std::sin(a)));
    }
}

// Paints a head and a body around an anchor point. With scale 1.4 at (8, 8) the head is centred at
// y 2.4 and the body runs from 5.9 to 15.7, which fills the image. The corner radius does not
// scale. On return the painter has no pen, which the dot of Mark::RedFigure relies on.
void DrawFigure(QPainter &p, QColor c, QPointF at, double scale) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(at + QPointF(0, -4 * scale), 2 * scale, 2 * scale);
    p.drawRoundedRect(QRectF(at.x() - 3 * scale, at.y() - 1.5 * scale, 6 * scale, 7 * scale), 2, 2);
}

// Sets a thin dark outline and the row's colour as defaults, which a case replaces where it needs
// something else. The painter is left as the last case used it, so nothing after this may count on
// the defaults.
void DrawShape(QPainter &p, const Picture &pic) {
    const QColor c = QColor::fromRgba(pic.colour);
    const QColor second = pic.second ? QColor::fromRgba(pic.second) : c.darker(160);
    const QPen outline(c.darker(170), 1);
    p.setPen(outline);
    p.setBrush(c);
    switch (pic.shape) {
    // Paints nothing, so id 132 gives a valid, fully transparent image and not the null image of
    // an unknown id.
    case Shape::Blank:
        break;
    case Shape::Tab:
        DrawTab(p, c);
        // The line at the foot tells tabs of one colour apart: 122 is plain teal, 595 is teal with
        // a white line.
        if (pic.second) {
            p.setPen(QPen(second, 2));
            p.drawLine(3, 12, 13, 12);
        }
        break;
    case Shape::CurvedArrow: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2.5));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // is the upper half, ending on the right at (13, 9), where the arrowhead is attached.
        p.drawArc(QRectF(2, 4, 11, 10), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(10, 9), QPointF(15, 9), QPointF(12.5, 13)}));
        break;
    }
    case Shape::Asterisk:
        DrawAsterisk(p, c);
        break;
    case Shape::Bubble:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 3, 3);
        // The tail starts at y 11, half a pixel above the bubble's lower edge, so that the two
        // join.
        p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(4, 15), QPointF(8, 11)}));
        break;
    case Shape::Paper:
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setPen(QPen(Qt::gray, 1));
        for (int y = 5; y <= 11; y += 3)
            p.drawLine(5, y, 11, y);
        break;
    case Shape::Folder:
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case Shape::Box:
        p.drawRect(QRectF(2.5, 5.5, 11, 9));
        p.drawPolygon(QPolygonF({QPointF(2.5, 5.5), QPointF(5, 2.5), QPointF(16, 2.5), QPointF(13.5, 5.5)}));
        break;
    case Shape::DoubleArrow:
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(6, 3), QPointF(6, 13)}));
        p.drawPolygon(QPolygonF({QPointF(15, 8), QPointF(10, 3), QPointF(10, 13)}));
        // The shaft runs one pixel into each head, from x 5 to 11 against heads that end at 6 and
        // 10, so no gap shows between them.
        p.drawRect(QRectF(5, 6.5, 6, 3));
        break;
    case Shape::House:
        p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(8, 1.5), QPointF(15, 8)}));
        p.drawRect(QRectF(3.5, 8, 9, 6.5));
        // The door appears only with a second colour, as in 1041; 802 and 857 have none and carry
        // their mark at the lower right instead.
        if (pic.second) {
            p.setBrush(second);
            p.drawRect(QRectF(6.5, 10, 3, 4.5));
        }
        break;
    case Shape::WhiteArrow:
        p.setPen(QPen(Qt::black, 1));
        p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(2, 14), QPointF(6, 10), QPointF(9, 15), QPointF(11, 14),
                                 QPointF(8, 9), QPointF(13, 9)}));
        break;
    case Shape::Magnet:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 4));
        // Starts at nine o'clock and goes anticlockwise through the bottom, which gives the lower
        // half; its ends at y 8 meet the two legs.
        p.drawArc(QRectF(3, 3, 10, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(3, 3), QPointF(3, 8));
        p.drawLine(QPointF(13, 3), QPointF(13, 8));
        p.setPen(QPen(Qt::lightGray, 4));
        p.drawLine(QPointF(3, 1), QPointF(3, 3));
        p.drawLine(QPointF(13, 1), QPointF(13, 3));
        break;
    case Shape::SweepSquare:
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor::fromRgba(kCyan), 2));
        // Three quarters of a circle, with the open quarter at the lower right.
        p.drawArc(QRectF(3, 3, 10, 10), 0, 270 * 16);
        break;
    case Shape::LetterP:
    case Shape::LetterD: {
        // Drawing text needs Qt's fonts, so a QGuiApplication has to exist before an id with a
        // lettered shape is asked for. This goes for Badge as well.
        QFont font;
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, pic.shape == Shape::LetterP ? "P" : "D");
        // Only the P gets the orange stroke at its lower right.
        if (pic.shape == Shape::LetterP) {
            p.setPen(QPen(QColor::fromRgba(kOrange), 1.5));
            p.drawLine(QPointF(11, 13), QPointF(15, 9));
        }
        break;
    }
    // The four colours are fixed; the row's own colour has no effect on this shape.
    case Shape::FourSquares:
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(1, 1, 7, 7), QColor::fromRgba(kCyan));
        p.fillRect(QRectF(8, 1, 7, 7), QColor::fromRgba(kMagenta));
        p.fillRect(QRectF(1, 8, 7, 7), QColor::fromRgba(kYellow));
        p.fillRect(QRectF(8, 8, 7, 7), QColor::fromRgba(kBlack));
        break;
    case Shape::Camera:
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
        p.drawRect(QRectF(5.5, 2.5, 5, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 9), 3, 3);
        break;
    case Shape::Player:
        p.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 2, 2);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 10), 2.5, 2.5);
        p.drawRect(QRectF(5.5, 3.5, 5, 3));
        break;
    case Shape::Clipboard:
        p.drawRect(QRectF(2.5, 2.5, 11, 12));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 4.5, 7, 8));
        p.setBrush(Qt::gray);
        p.drawRect(QRectF(5.5, 1.5, 5, 2));
        break;
    case Shape::Badge: {
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
        QFont font;
        font.setPixelSize(7);
        p.setFont(font);
        p.setPen(Qt::white);
        // The mark chooses the text here: 818 shows 123 and 618 shows IPTC. DrawMark therefore
        // leaves NumberSign out on a badge.
        p.drawText(QRectF(1, 3, 14, 10), Qt::AlignCenter, pic.mark == Mark::NumberSign ? "123" : "IPTC");
        break;
    }
    case Shape::Sun:
        p.fillRect(QRectF(1, 1, 14, 14), c);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 3, 3);
        // Eight rays, 45 degrees apart, run from radius 4.5 to 6, which leaves a ring of
        // background around the disc of radius 3.
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            p.drawLine(QPointF(8 + 4.5 * std::cos(a), 8 + 4.5 * std::sin(a)),
                       QPointF(8 + 6 * std::cos(a), 8 + 6 * std::sin(a)));
        }
        break;
    case Shape::Link:
    case Shape::Chain:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2));
        p.drawRoundedRect(QRectF(1.5, 5, 8, 6), 3, 3);
        p.drawRoundedRect(QRectF(6.5, 5, 8, 6), 3, 3);
        // The line below is all that separates 830 from 632, which are both grey links.
        if (pic.shape == Shape::Chain)
            p.drawLine(QPointF(1, 14), QPointF(15, 14));
        break;
    case Shape::Spool:
        p.drawRect(QRectF(4.5, 3.5, 7, 9));
        p.setBrush(Qt::gray);
        p.drawRect(QRectF(2.5, 1.5, 11, 2));
        p.drawRect(QRectF(2.5, 12.5, 11, 2));
        break;
    case Shape::Brick:
        p.drawRect(QRectF(1.5, 4.5, 13, 8));
        p.setPen(QPen(c.darker(170), 1));
        p.drawLine(QPointF(1.5, 8.5), QPointF(14.5, 8.5));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        p.drawLine(QPointF(5, 8.5), QPointF(5, 12.5));
        p.drawLine(QPointF(11, 8.5), QPointF(11, 12.5));
        break;
    case Shape::NoEntry:
        p.drawEllipse(QPointF(8, 8), 7, 7);
        p.fillRect(QRectF(3, 6.5, 10, 3), Qt::white);
        break;
    case Shape::Dish:
        // The lower half of the circle, closed by a straight edge at y 7. It ends at y 14, so the
        // foot that begins at 13 overlaps it.
        p.drawChord(QRectF(1, 0, 14, 14), 180 * 16, 180 * 16);
        p.drawRect(QRectF(6.5, 13, 3, 2));
        break;
    case Shape::Figure:
        DrawFigure(p, c, QPointF(8, 8), 1.4);
        // A second colour adds a smaller figure in front of the first, as in 636, red with yellow.
        if (pic.second)
            DrawFigure(p, second, QPointF(12, 10), 0.8);
        // The oval at the upper right is what Bar means on a figure: it separates 798 from 638.
        // DrawMark skips this pair.
        if (pic.mark == Mark::Bar) {
            p.setBrush(Qt::white);
            p.setPen(QPen(Qt::black, 1));
            p.drawEllipse(QRectF(9.5, 0.5, 6, 4));
        }
        break;
    case Shape::Face:
    case Shape::FaceInCircle:
        if (pic.shape == Shape::FaceInCircle) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c.darker(150), 1));
            p.drawEllipse(QPointF(8, 8), 7.5, 7.5);
            // The ring had to be drawn without a fill; the brush is put back here, or the face
            // inside it would stay hollow.
            p.setBrush(c);
        }
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.setPen(QPen(pic.second ? second : QColor(Qt::black), 1));
        p.drawPoint(6, 6);
        p.drawPoint(10, 6);
        // From 200 to 340 degrees, the lower part of the oval, which makes the mouth a smile.
        p.drawArc(QRectF(5, 6, 6, 5), 200 * 16, 140 * 16);
        break;
    case Shape::Rack:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2));
        p.drawRect(QRectF(2, 2, 12, 12));
        p.drawLine(2, 6, 14, 6);
        p.drawLine(2, 10, 14, 10);
        break;
    // Drawn in fixed black and blue, whatever colour the row gives.
    case Shape::Scissors:
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(QPointF(2, 14), QPointF(12, 3));
        p.drawLine(QPointF(6, 14), QPointF(12, 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(3, 13), 2, 2);
        p.setPen(QPen(QColor::fromRgba(kBlue), 2));
        p.drawLine(QPointF(9, 1), QPointF(15, 1));
        break;
    case Shape::Key:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.darker(130), 2));
        p.drawEllipse(QPointF(5, 8), 3, 3);
        p.drawLine(QPointF(8, 8), QPointF(15, 8));
        p.drawLine(QPointF(13, 8), QPointF(13, 11));
        break;
    case Shape::SpiralDisc:
        p.drawEllipse(QPointF(8, 8), 7, 7);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.darker(180), 1));
        p.drawArc(QRectF(3, 3, 10, 10), 0, 300 * 16);
        // Both arcs leave 60 degrees open, but this one starts at 90 degrees, so the gaps of the
        // inner and outer arc do not line up.
        p.drawArc(QRectF(5.5, 5.5, 5, 5), 90 * 16, 300 * 16);
        break;
    case Shape::Frame:
        p.setBrush(c);
        p.drawRect(QRectF(0.5, 1.5, 15, 13));
        // The inner area is white without a second colour. 1013 to 1016 share a black frame and
        // differ only in this fill.
        p.fillRect(QRectF(3, 4, 10, 8), pic.second ? second : QColor(Qt::white));
        break;
    case Shape::Disc:
        p.drawEllipse(QPointF(8, 8), 6, 6);
        break;
    case Shape::Cube:
        p.drawRect(QRectF(2.5, 5.5, 9, 9));
        p.setBrush(c.lighter(130));
        p.drawPolygon(QPolygonF({QPointF(2.5, 5.5), QPointF(5.5, 2.5), QPointF(14.5, 2.5), QPointF(11.5, 5.5)}));
        p.setBrush(c.darker(130));
        p.drawPolygon(QPolygonF({QPointF(11.5, 5.5), QPointF(14.5, 2.5), QPointF(14.5, 11.5), QPointF(11.5, 14.5)}));
        break;
    case Shape::Gear:
        p.setPen(QPen(c, 3));
        // Four lines through (7, 7) give eight teeth. The disc of radius 4 is drawn over the
        // crossing, so 2 pixels of each tooth's length of 6 stick out, plus the line ends.
        for (int k = 0; k < 4; ++k) {
            const double a = k * M_PI / 4;
            p.drawLine(QPointF(7 + 6 * std::cos(a), 7 + 6 * std::sin(a)),
                       QPointF(7 - 6 * std::cos(a), 7 - 6 * std::sin(a)));
        }
        // Goes back to the thin outline; the 3-pixel pen of the teeth would swell the hub.
        p.setPen(outline);
        p.drawEllipse(QPointF(7, 7), 4, 4);
        break;
    case Shape::Triangle:
        p.setPen(QPen(Qt::black, 1));
        p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
        p.drawLine(8, 5, 8, 10);
        p.drawPoint(8, 12);
        break;
    case Shape::Splash: {
        QPainterPath path;
        // Sixteen corners, 22.5 degrees apart, alternate between radius 7 and 3.5 and make eight
        // spikes. Corner 0 is (15, 8), corner 1 about (11.2, 9.3).
        for (int k = 0; k < 16; ++k) {
            const double a = k * M_PI / 8;
            const double r = k % 2 ? 3.5 : 7;
            const QPointF point(8 + r * std::cos(a), 8 + r * std::sin(a));
            // The first corner has to be a move: a painter path starts at (0, 0), and a line from
            // there would add a stray edge.
            if (k == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    }
}

// Paints over the finished shape. Each mark sets its own pen and brush, because what DrawShape
// leaves behind differs from shape to shape.
void DrawMark(QPainter &p, const Picture &pic) {
    const QColor second = pic.second ? QColor::fromRgba(pic.second) : QColor(Qt::black);
    switch (pic.mark) {
    case Mark::None:
        break;
    case Mark::Bar:
        // A figure has already had its own version of this mark from DrawShape; a band across its
        // body would be a second one.
        if (pic.shape != Shape::Figure) {
            p.setPen(Qt::NoPen);
            p.fillRect(QRectF(3, 8, 10, 2.5), pic.second ? second : QColor(Qt::white));
        }
        break;
    case Mark::Box:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor::fromRgba(kBrown));
        p.drawRect(QRectF(8.5, 8.5, 6, 6));
        // The small patch at the upper left appears with a second colour only and separates 801
        // from 799. The gear mark does the same for 854 and 856.
        if (pic.second)
            p.fillRect(QRectF(3, 5, 4, 2), second);
        break;
    case Mark::Gear:
        p.setPen(QPen(Qt::darkGray, 2));
        p.drawLine(QPointF(8.5, 11.5), QPointF(14.5, 11.5));
        p.drawLine(QPointF(11.5, 8.5), QPointF(11.5, 14.5));
        p.setBrush(Qt::lightGray);
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QPointF(11.5, 11.5), 2, 2);
        if (pic.second)
            p.fillRect(QRectF(3, 5, 4, 2), second);
        break;
    case Mark::Burst: {
        p.setPen(Qt::NoPen);
        // Orange is the default, so the orange that 179 names does not change the star; what sets
        // it apart from 644 is the line that DrawShape adds at the tab's foot.
        p.setBrush(pic.second ? second : QColor::fromRgba(kOrange));
        QPainterPath path;
        // Ten corners, 36 degrees apart, alternate between radius 3.5 and 1.5 and make a star of
        // five rays around (11.5, 11.5).
        for (int k = 0; k < 10; ++k) {
            const double a = k * M_PI / 5;
            const double r = k % 2 ? 1.5 : 3.5;
            const QPointF point(11.5 + r * std::cos(a), 11.5 + r * std::sin(a));
            if (k == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        // The path is left open. A fill closes it by itself, and with no pen set there is no
        // outline to show the missing edge.
        p.drawPath(path);
        break;
    }
    case Mark::RedFigure:
        DrawFigure(p, QColor::fromRgba(kRed), QPointF(8, 9), 1.0);
        if (pic.second) {
            p.setBrush(second);
            p.drawEllipse(QPointF(13, 4), 2, 2);
        }
        break;
    case Mark::Card:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 6.5, 7, 5));
        break;
    case Mark::Bird:
        p.setPen(QPen(Qt::black, 1.2));
        p.drawLine(QPointF(4, 8), QPointF(8, 10));
        p.drawLine(QPointF(8, 10), QPointF(12, 7));
        break;
    case Mark::NumberSign:
        if (pic.shape != Shape::Badge) {
            p.setPen(QPen(Qt::white, 1.2));
            p.drawLine(QPointF(6, 5), QPointF(5, 13));
            p.drawLine(QPointF(10, 5), QPointF(9, 13));
            p.drawLine(QPointF(3.5, 8), QPointF(12, 8));
            p.drawLine(QPointF(3.5, 11), QPointF(12, 11));
        }
        break;
    case Mark::Clock:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 9), 3.5, 3.5);
        // The hands point up and to the right, the short one at three o'clock.
        p.drawLine(QPointF(8, 9), QPointF(8, 6.5));
        p.drawLine(QPointF(8, 9), QPointF(10, 9));
        break;
    case Mark::Leaves:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kGreen));
        p.drawEllipse(QRectF(4, 6, 4, 6));
        p.drawEllipse(QRectF(8, 6, 4, 6));
        break;
    case Mark::HalfRed:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kRed));
        p.drawRect(QRectF(8, 3, 6.5, 11));
        break;
    case Mark::Stem:
        // Takes the colour from the row and not from the painter, whose pen a shape may have
        // changed. The short stroke at the foot separates 137 from 135 and 816 from 651.
        p.setPen(QPen(QColor::fromRgba(pic.colour).darker(150), 1.5));
        p.drawLine(QPointF(8, 12), QPointF(8, 15.5));
        break;
    case Mark::Half:
        // Half of the picture faded, or with a second colour, its rim.
        if (pic.second) {
            // With a second colour the mark is a rim of radius 7.5 around the shape and nothing is
            // faded: 573 has the rim, 575 the faded half.
            p.setPen(QPen(second.darker(150), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(8, 8), 7.5, 7.5);
        } else {
            // This mode takes away what is already painted in proportion to the source's alpha;
            // the source's colour does not matter. At 160 of 255 the right half keeps about 37
            // percent, so a solid pixel drops from alpha 255 to about 95.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.fillRect(QRectF(8, 0, 8, 16), QColor(0, 0, 0, 160));
            // Back to normal painting; otherwise later drawing with this painter would erase
            // instead of paint.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    // In the picture this is a short white line in the upper half, not a tab; it goes on the discs
    // and asterisks of 180 and 175.
    case Mark::Tab:
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(QPointF(5, 6), QPointF(11, 6));
        break;
    }
}

// Puts a white dot 3.5 pixels from the centre at turn times 22.5 degrees. As y grows downwards,
// the turns go clockwise from the right: turn 4 lands at (8, 11.5), turn 8 on the left. The dot
// reaches 4.8 pixels out, inside a disc of radius 6.
void DrawNotch(QPainter &p, int turn) {
    const double a = turn * M_PI / 8;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8 + 3.5 * std::cos(a), 8 + 3.5 * std::sin(a)), 1.3, 1.3);
}

} // namespace

namespace cvres {

// Paints the picture anew on each call and keeps no copy. The result is null for an id in neither
// table, so callers can test for that with isNull.
QImage DrawTreeBitmap(UINT id) {
    const Picture *picture = nullptr;
    // Stays at -1 for ids from the first table, which have no notch; turn 0 would be a real
    // position, to the right of the centre.
    int notch = -1;
    if (auto it = Pictures().find(id); it != Pictures().end()) {
        picture = &it->second;
    } else if (auto mark = TypeMarks().find(id); mark != TypeMarks().end()) {
        // Points into the static table and not at the iterator, so it outlives this block.
        picture = &mark->second.first;
        notch = mark->second.second;
    }
    if (!picture)
        return {};
    // Colour and alpha are stored apart, not premultiplied, which matters to code that reads the
    // raw pixels.
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this the background would be random.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape has to come first: the marks cover parts of it, and the fading mark can only take
    // away what is already there.
    DrawShape(painter, *picture);
    DrawMark(painter, *picture);
    if (notch >= 0)
        DrawNotch(painter, notch);
    // Finishes painting before the image is handed out, so that no active painter is attached to
    // it on return.
    painter.end();
    return image;
}

} // namespace cvres
