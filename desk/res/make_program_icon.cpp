// Draws the program's icon, the picture its desktop entry names: a photograph with a keyword tag on a
// rounded tile, 256 pixels square. Plain shapes only (no text, so no fonts), so that every build draws
// the same bytes. Usage: make_program_icon <output.png>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int kSize = 256;

QImage DrawIcon() {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // The tile.
    p.setBrush(QColor(28, 92, 120));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The photograph: a white mount, the sky, the sun and two hills.
    p.setBrush(QColor(250, 250, 246));
    p.drawRect(QRectF(40, 52, 150, 118));
    p.setBrush(QColor(120, 190, 235));
    p.drawRect(QRectF(50, 62, 130, 98));
    p.setBrush(QColor(255, 205, 60));
    p.drawEllipse(QPointF(146, 88), 14, 14);
    p.setBrush(QColor(60, 150, 80));
    p.drawPolygon(QPolygonF({QPointF(50, 160), QPointF(98, 100), QPointF(140, 160)}));
    p.setBrush(QColor(40, 120, 65));
    p.drawPolygon(QPolygonF({QPointF(110, 160), QPointF(148, 118), QPointF(180, 160)}));

    // The tag, pointing up and left over the photograph's corner, with its eyelet.
    QPainterPath tag;
    tag.moveTo(118, 132);
    tag.lineTo(150, 112);
    tag.lineTo(214, 176);
    tag.lineTo(176, 214);
    tag.lineTo(112, 150);
    tag.closeSubpath();
    QPainterPath eyelet;
    eyelet.addEllipse(QPointF(140, 136), 8, 8);
    p.setBrush(QColor(240, 130, 40));
    p.drawPath(tag.subtracted(eyelet));
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_program_icon <output.png>\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path temporary = output.string() + ".tmp";
    if (!DrawIcon().save(QString::fromStdString(temporary.string()), "PNG")) {
        std::fprintf(stderr, "make_program_icon: cannot write %s\n", temporary.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::fprintf(stderr, "make_program_icon: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
