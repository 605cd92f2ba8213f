// An animated GIF made byte by byte: `frames` frames of one pixel each on a canvas of width x height, each
// shown for `delay` hundredths of a second. 23 bytes a frame, so a small file can stand for a great deal of
// decoding work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace cvtest {

inline bool WriteCanvasAnimation(const std::filesystem::path &path, int frames, int width, int height, int delay = 10) {
    std::string gif = "GIF89a";
    const auto word = [&](int value) {
        gif += static_cast<char>(value & 0xFF);
        gif += static_cast<char>((value >> 8) & 0xFF);
    };
    word(width);
    word(height);
    // A global table of two colours, black and white.
    gif += std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    // Played in a loop.
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < frames; ++i) {
        gif += std::string("\x21\xF9\x04\x00", 4);
        word(delay);
        gif += std::string("\x00\x00", 2);
        gif += '\x2C';
        word(i % width);
        word(0);
        word(1);
        word(1);
        gif += '\x00';
        // The one pixel in colour 0: clear, 0, end, in 3-bit codes.
        gif += std::string("\x02\x02\x44\x01\x00", 5);
    }
    gif += '\x3B';
    std::ofstream out(path, std::ios::binary);
    out << gif;
    return static_cast<bool>(out);
}

} // namespace cvtest
