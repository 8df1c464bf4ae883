#pragma once
// The parameter record's field table as data, for the record's own sources.
#include <chrono>
#include <string>

#include "ieimage/io/ioparams.h"

struct TIOParamDesc {
  const char* Name;
  TIOParamKind Kind;
  int Count;            // 1, or the length of an array field
  double Number;        // default of a number or switch; a colour as 0xRRGGBB
  const char* Text;     // default of a text
  TIOParamReset Reset;
  uint8_t Flags;
  double Fallback;
  int32_t Tag;
  void* (*Address)(TIOParamsVals& record);
};

// Indexed by TIOParamField.
extern const TIOParamDesc IOParamsTable[iofCount];

// Copies every element of the field.
void IOParamCopy(TIOParamsVals& to, const TIOParamsVals& from, const TIOParamDesc& field);
// Element index of a field to and from its text form (the key forms).
std::string IOParamToText(TIOParamsVals& record, const TIOParamDesc& field, int index);
void IOParamFromText(TIOParamsVals& record, const TIOParamDesc& field, int index, const std::string& text);
// Day 0 of date fields.
inline constexpr std::chrono::sys_days IODayZero{std::chrono::year{1899} / 12 / 30};
// Days since 30 December 1899 as "YYYY-MM-DD", and back (false when the text is no such date).
std::string IODateToText(double days);
bool IOTextToDate(const std::string& text, double& days);
// Trunc toward zero into 32 bits, saturated (NaN gives 0).
int32_t IOTruncToInt32(double v);
// A decimal integer of 32 bits, else the fallback.
int32_t IOTextToInt32(const std::string& text, int32_t fallback);
