#pragma once
// What an SVG document would make MagickCore do, weighed before it parses
// it: small documents that cost far more than their picture (entities that
// expand into megabytes, a gradient of thousands of stops, text and paths
// beyond what documents hold, a stroke wider than any canvas) are refused.
// The decoder host's processor limit bounds the rest; these are the costs
// that grow with the canvas as well, which the limit, sized from the
// picture, lets grow with it.
//
//   TSVGWeight weight;
//   if (!WeighSVG(data, size, weight)) return false;  // not rendered
#include <algorithm>
#include <cstddef>
#include <cstdint>

constexpr uint64_t kSVGMostEntityBytes = 1 << 16;  // bytes all entity references of the document expand into
constexpr int kSVGMostEntityDepth = 8;             // entities within entities
constexpr uint64_t kSVGMostGradientStops = 256;    // stops of one gradient
constexpr uint64_t kSVGMostTextBytes = 1 << 16;    // bytes of the document's text elements
constexpr uint64_t kSVGMostPathNumbers = 100000;   // numbers of one element's points or path data
constexpr double kSVGMostStrokeWidth = 1e5;        // a stroke's width in user units

// The refusals, as the user reads them.
inline constexpr const char* kSVGEntitiesTooLarge = "the SVG's entities expand past 64 KB or nest deeper than 8";
inline constexpr const char* kSVGOutsideEntity = "the SVG declares an entity of another kind than an internal one";
inline constexpr const char* kSVGTooManyStops = "the SVG has more than 256 gradient stops";
inline constexpr const char* kSVGTooMuchText = "the SVG has more than 64 KB of text";
inline constexpr const char* kSVGTooManyNumbers = "the SVG has more than 100000 numbers in one element's points or path";
inline constexpr const char* kSVGTooWideStroke = "the SVG has a stroke wider than 100000";

// What MagickCore's own renderer spends on a document beyond its canvas:
// every text element opens its font's files again and draws its glyphs
// apart, a tenth of a second and more each on a busy machine, whatever the
// canvas. As pixels of a plain picture's cost, for the processor budget
// (IEX_WORK_PIXELS): a text element counts as kSVGTextWorkPixels, the first
// kSVGMostPaidTexts of them.
constexpr uint64_t kSVGTextWorkPixels = 500000;
constexpr uint64_t kSVGMostPaidTexts = 256;

struct TSVGWeight {
  uint64_t TextElements = 0;
  const char* Refusal = nullptr;  // why the document was refused, when it was ("the SVG has more than ...")
  uint64_t WorkPixels() const { return std::min(TextElements, kSVGMostPaidTexts) * kSVGTextWorkPixels; }
};

// False, with the limit it passes in weight.Refusal, when the document
// exceeds one of the limits above or declares an entity of another kind than
// an internal general one; else its weight.
bool WeighSVG(const uint8_t* data, size_t size, TSVGWeight& weight);
