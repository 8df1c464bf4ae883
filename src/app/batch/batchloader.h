#pragma once
// The loader of a batch run: one input file, or one page of it, into the
// run's I/O object, with the input-format settings of the Options; and the
// page routines of the run: whether an input has several pages, the page
// mode of a row and the page count.
#include <string>

#include "app/common/inputload.h"
#include "readers/readerload.h"

class TIEImageIO;
class TFormValues;
struct TBatchSettings;

enum TBatchPageMode { bpmSingle = 1, bpmPagesToFiles = 2, bpmMultiPage = 3 };

class TBatchLoader {
public:
  explicit TBatchLoader(const TFormValues& options) : FOptions(options) {}

  // Loads the file (page -1: the image as a whole, else the 1-based page)
  // and records its date. False with the reason when no image came.
  bool Load(TIEImageIO& io, const std::string& fileName, int page, std::string& error);
  const TInputDate& InputFileDate() const { return FInputDate; }
  // What the last load that gave a picture could not read of the file ("" when
  // it read it whole): a file cut short, a damaged part.
  const std::string& DamageNote() const { return FDamageNote; }
  // With the chain's settings (nullptr: none), files whose first change is
  // the chain's filtered resize are decoded at the smallest scale that still
  // holds its size (JPEG, JPEG 2000, camera RAW).
  void ShrinkForChain(const TFormValues* advanced) { FChain = advanced; }

  bool IsMultiPageInput(const std::string& fileName);
  TBatchPageMode ChoosePageMode(const std::string& fileName, const TBatchSettings& settings);
  // The number of pages (1 for a single image); below 1 when none can be had.
  int CountInputPages(const std::string& fileName);

private:
  // The load by the detected type (Load's work).
  bool LoadDetected(TIEImageIO& io, const std::string& fileName, int page, std::string& error);
  uint16_t Resolution() const;
  void RequestChainShrink(TIEImageIO& io, const std::string& fileName, int32_t fileType) const;

  const TFormValues& FOptions;
  const TFormValues* FChain = nullptr;
  TInputDate FInputDate;
  std::string FDamageNote;
  int FPostScriptPageCount = 0;
};
