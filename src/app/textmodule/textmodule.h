#pragma once
// The interface of "mvntext.so", the text drawing module that the program
// opens from its own folder the first time text is drawn, so that a plain
// conversion never loads Qt and what Qt loads (fonts, ICU, X11 libraries).
#include <cstdint>

extern "C" {

// Row y of the caller's image (blue, green, red bytes a pixel).
typedef uint8_t* (*TMorvaneTextRow)(void* image, int y);

// Draws text (UTF-8) on an image of width x height pixels with the top left of
// its cell at (x, y): the cell is painted white, the glyphs in color (red in
// the low byte). size is in points at 96 dpi (below 0: pixels; 0: the font's
// default); style 0 plain, 1 bold, 2 italic, any other leaves the font's own.
void MorvaneDrawText(void* image, TMorvaneTextRow row, int width, int height, int x, int y, const char* font,
                     int style, int size, uint32_t color, const char* text);

// Frees what drawing made (the application object).
void MorvaneReleaseText();
}

constexpr const char* kMorvaneTextModule = "mvntext.so";
