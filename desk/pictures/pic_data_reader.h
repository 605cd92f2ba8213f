// Reading a picture file that another program may still be writing: attempts with pauses while the file
// is busy, and a stand-in picture when it cannot be read at all.
#pragma once

#include "cvplatformgui/drawing.h"

#include <QImage>

#include <memory>
#include <string>

class CFileDataReader {
public:
    virtual ~CFileDataReader() = default;
    // Keeps the path; TRUE.
    virtual BOOL Read(const std::u16string &path) {
        m_path = path;
        return TRUE;
    }
    // The picture of the last Read; the caller owns it.
    virtual std::unique_ptr<cvgui::Picture> GetBitmap() = 0;

    std::u16string m_path;
};

// One reader serves one thread.
class CPicDataReader : public CFileDataReader {
public:
    // Takes the stand-in picture (resource 144) once.
    CPicDataReader();

    // Up to nine attempts: a file another program of ours holds (its gate is busy) is tried again after a
    // one-second pause of the retry clock; one that is free but does not decode is tried again at once;
    // any other failure to open it ends the attempts. TRUE when the picture was decoded. With a decode
    // size, the file's embedded preview serves when it is at least that size and of the picture's shape;
    // a picture too large to decode gets its preview of any size, or none, at once.
    BOOL Read(const std::u16string &path) override;
    // After a successful Read the decoded picture (handed over once), otherwise a copy of the stand-in
    // picture; null only when there is no stand-in.
    std::unique_ptr<cvgui::Picture> GetBitmap() override;

    // Decode at about this size (0 x 0: full size); JPEGs then decode at a DCT-reduced scale.
    void SetDecodeSize(int width, int height) {
        m_decodeWidth = width;
        m_decodeHeight = height;
    }

    static constexpr int kAttempts = 9;

    std::unique_ptr<cvgui::Picture> m_bitmap;
    BYTE m_loaded = 0;
    // The size of the file's picture in the last successful Read, whatever size it was decoded at.
    SIZE m_sourceSize{0, 0};
    // Attempts the last Read made.
    int m_attempts = 0;

private:
    QImage m_fallback;
    int m_decodeWidth = 0;
    int m_decodeHeight = 0;
};
