// film.h - a film of the panel: frames of pixels written as a WebM file
// (VP9 video), which browsers and video players open as they are.
//
// The writer knows nothing of the host or its renderer: it takes frames of
// 8-bit pixels, four bytes each, in RGBA or BGRA byte order (cairo's ARGB32
// on a little-endian machine is BGRA), all of one size, at a fixed rate.
// Alpha is ignored: a panel is opaque.
//
// Errors come back as one line naming the file, "" meaning success;
// nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace film {

enum class PixelOrder {
    Rgba,   // bytes R, G, B, A
    Bgra,   // bytes B, G, R, A
};

struct FilmWriter;   // the encoder's state (film_webm.cpp)

// Opens PATH for a film of WIDTH x HEIGHT pixels at FPS frames a second.
// "" and WRITER set, or "PATH: reason" and WRITER null.
std::string open_film(FilmWriter*& writer, const std::string& path, int width, int height, int fps);

// Adds one frame: HEIGHT rows of WIDTH pixels, STRIDE bytes from one row to
// the next.  "" or "PATH: reason".
std::string add_frame(FilmWriter& writer, const uint8_t* pixels, int stride, PixelOrder order);

// Frames added so far.
int64_t frames_written(const FilmWriter& writer);

// Writes what the encoder still holds and the file's index, closes the file
// and frees WRITER (also after an error).  "" or "PATH: reason".
std::string close_film(FilmWriter* writer);

}  // namespace film
