#pragma once
// The writers' options of the stored format options ("format_options", the
// values of the output options form) put into an I/O object's parameter
// record, for the batch and for the main window's Convert. The two follow
// the same rules except where TFormatRules says.
#include <cstdint>
#include <initializer_list>
#include <string>

class TFormValues;
class TIOParamsVals;

enum class TFormatRules : uint8_t {
  // The batch: the PostScript and PDF page from "Use custom size"; a PDF gets
  // its title only.
  Batch,
  // Convert: the PostScript page is the image's with "Use actual size", else
  // the paper's ("Use custom size" is for PDF only); a PDF gets all six texts.
  Convert,
};

// Fills the record's fields for the output extension (lower case, with its
// dot) of an image of the given size; types without options change nothing.
// Raises EConvertError for a JPEG 2000 rate that is no number.
void ApplyFormatOptions(TIOParamsVals& params, const std::string& lowerExtension, const TFormValues& format,
                        int imageWidth, int imageHeight, TFormatRules rules);

// The PS and PDF compression codes of the compression item (0 "RLE",
// 1 "G3FAX", 2 "G4FAX", 3 "JPEG"): each label gives its own coding.
uint8_t PSCompressionCode(int32_t item);
uint8_t PDFCompressionCode(int32_t item);
// The page of a PDF: the image's size or the custom size with "Use custom
// size", else the paper table (an item outside it leaves width and height).
void PDFPaperSize(const TFormValues& format, int imageWidth, int imageHeight, int32_t& width, int32_t& height);

// Bits per sample and samples per pixel of a "colors" choice.
struct TSampleColors {
  int32_t Bits, Samples;
};
// The choice at index of table into params; an index outside it changes nothing.
void SetSampleColors(TIOParamsVals& params, int32_t index, std::initializer_list<TSampleColors> table);
