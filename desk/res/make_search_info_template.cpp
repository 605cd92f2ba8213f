// Draws the search-info template "default_cvsi_jpg.cvsi" of the install folder: a small JPEG (a catalogue
// card with a magnifier) that each published vocabulary's search-info picture starts from, its own
// metadata written into a copy. Plain shapes only, no text, a fixed quality, so that every build writes
// the same bytes. Usage: make_search_info_template <output>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

QImage DrawTemplate() {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF6, 0xF8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x44, 0x55), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12, 14, 60, 70), 6, 6);
    p.setPen(QPen(QColor(0x9A, 0xA8, 0xB6), 3));
    for (int y : {30, 42, 54, 66})
        p.drawLine(QPointF(22, y), QPointF(60, y));
    p.setPen(QPen(QColor(0x1C, 0x5C, 0x78), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(70, 70), QPointF(86, 86));
    p.setPen(QPen(QColor(0x1C, 0x5C, 0x78), 4));
    p.setBrush(QColor(0xF2, 0x9E, 0x1F, 90));
    p.drawEllipse(QPointF(60, 60), 14, 14);
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_search_info_template <output>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    if (!writer.write(DrawTemplate())) {
        std::fprintf(stderr, "make_search_info_template: %s\n", writer.errorString().toUtf8().constData());
        return 1;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
        if (!out) {
            std::fprintf(stderr, "make_search_info_template: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::fprintf(stderr, "make_search_info_template: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
