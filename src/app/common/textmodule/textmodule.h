#pragma once
// The interface of "mvntext.so", the text drawing module that the program
// opens from its own folder the first time text is drawn or measured, so that
// a plain conversion never loads Qt and what Qt loads (fonts, ICU, X11).
// Images are blue, green, red bytes a pixel, reached a row at a time; sizes,
// styles and colours as in app/cmdtext.h.
#include <cstdint>

extern "C" {

// Row y of the caller's image.
typedef uint8_t* (*TMorvaneTextRow)(void* image, int y);

void MorvaneDrawText(void* image, TMorvaneTextRow row, int width, int height, int x, int y, const char* font,
                     int style, int size, uint32_t color, const char* text);
void MorvaneMeasureTextLines(const char* font, int size, const char* const* lines, int count, int* width,
                             int* lineHeight);
void MorvaneDrawTextLinesOpaque(void* image, TMorvaneTextRow row, int width, int height, int x, int y, int boxWidth,
                                int boxHeight, uint32_t background, const char* font, int size, uint32_t color,
                                const char* const* lines, int count, int lineHeight, int indent);
// Frees what drawing made (the application object).
void MorvaneReleaseText();
}

constexpr const char* kMorvaneTextModule = "mvntext.so";
