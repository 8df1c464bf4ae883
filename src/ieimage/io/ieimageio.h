#pragma once
// TIEImageIO: the object through which every image is loaded and saved. It
// works on one bitmap (its own, one handed to it, or the image of an attached
// view) and one parameter record that the readers fill and the writers read.
//
// Outcome: every load and save sets Aborting at its start and leaves it set
// when the operation failed or was stopped; callers read it afterwards. A
// caller (or a progress handler) stops a running operation by setting it.
// Every operation that runs ends with DoFinishWork: OnProgress gets 100, then
// OnFinishWork fires once. Exceptions (a file that cannot be opened or
// created, an error a reader or writer raises) pass to the caller unless a
// method says it catches them; Aborting is then true as well.
//
// One operation at a time: a call made from one of this object's events
// (OnProgress, OnFinishWork, the view's repaint) while an operation runs
// fails at once with Aborting set.
//
// Saving to a file writes a temporary file in the target's folder and
// renames it over the target only when the save succeeded: a failed or
// stopped save leaves an existing file as it was.
//
// Typed members (LoadFromFileXXX, LoadFromStreamXXX, SyncLoadFromStreamXXX,
// SaveToFileXXX, SaveToStreamXXX) live in ieimageio_<format>.cpp and are
// built on the protected frames below; the dispatchers reach them through
// one line per format in ieimageio_load.cpp and ieimageio_save.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"
#include "ieimage/io/ieprint.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/iescan.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "platform/object.h"
#include "platform/stream.h"
#include "platform/video.h"

class TIEFileFormatInfo;
class TMetafile;
class TIEBandPipe;
class TJPEGScanAhead;

class TIEImageIO : public TObject, public TIOParamsOwner {
  // Declared before Params: the record asks for the bitmap's size and tells
  // the view its resolution while it is being made.
  std::unique_ptr<TIEBitmap> FOwnedBitmap;
  TIEBitmap* FWorkingBitmap = nullptr;
  TIEView* FView = nullptr;
  TIEViewChangeHandle FViewHandle = 0;
  TBitmap* FAttachedVclBitmap = nullptr;
  TColor FBackground = 0;
  // Counts this object's events running inside an operation.
  friend class TIEEventScope;
  int FEventDepth = 0;

public:
  // Works on an own, empty bitmap.
  TIEImageIO();
  // Works on bitmap without owning it.
  static std::unique_ptr<TIEImageIO> CreateForBitmap(TIEBitmap* bitmap);
  ~TIEImageIO() override;
  TIEImageIO(const TIEImageIO&) = delete;
  TIEImageIO& operator=(const TIEImageIO&) = delete;

  TIOParamsVals Params;
  // True after an operation that failed or was stopped; set it to stop one.
  bool Aborting = false;
  // Stream savers of JPEG, TIFF and PCX write, and the TIFF and PCX stream
  // loaders expect, the 12-byte stream header (iedetect.h).
  bool StreamHeaders = false;
  // After every load, resample so that the horizontal and vertical
  // resolutions agree (with a filter when FilteredAdjustDPI).
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  // Proxy of LoadFromURL (empty: direct); its credentials go to the proxy only.
  std::string ProxyHost;
  std::string ProxyUserName;
  std::string ProxyUserPassword;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  // What the codecs are handed to report progress: this object's DoProgress.
  TIEProgressEvent ProgressHandler;
  // Where a load that can hands the picture's rows, in bands, to a writer
  // on another thread instead of filling the working bitmap, which then
  // stays empty (iebandpipe.h; not owned): PNG files without interlace.
  TIEBandPipe* RowPipe = nullptr;
  // A JPEG scan encoded from those rows while the picture loaded (not
  // owned): JPEG saves of the empty bitmap write their headers and copy it.
  TJPEGScanAhead* JPEGScanAhead = nullptr;
  // Quarter turns counter-clockwise that PNM saves give the working bitmap as
  // they write it, without a turned copy (the command line's last rotation).
  // Other saves ignore it: set it for a PNM save only.
  int PXMSaveTurns = 0;

  // ---- bitmap and attachment
  // The bitmap every load fills and every save writes (nullptr after
  // SetAttachedBitmap(nullptr)).
  TIEBitmap* WorkingBitmap() const { return FWorkingBitmap; }
  bool OwnsBitmap() const { return FOwnedBitmap && FOwnedBitmap.get() == FWorkingBitmap; }
  // Works on bitmap from now on, without owning it (an owned one is freed).
  void ReplaceBitmap(TIEBitmap* bitmap);
  // As ReplaceBitmap, detaching a view or a TBitmap; nullptr while one is
  // attached does nothing.
  void SetAttachedBitmap(TIEBitmap* bitmap);
  // Works on the view's image and follows its changes; nullptr (or the view
  // going away) gives the object a new, empty, own bitmap.
  void SetAttachedIEImage(TIEView* view);
  TIEView* GetAttachedIEImage() const { return FView; }
  // Lets the working bitmap wrap a TBitmap (the pixels of a picture shown by
  // someone else), detaching a view; nullptr frees the wrapped image. The
  // TBitmap must outlive the attachment. Loads see its current size; a load
  // drops the alpha channel, which a TBitmap cannot keep.
  void SetAttachedVclBitmap(TBitmap* bitmap);
  TBitmap* GetAttachedVclBitmap() const { return FAttachedVclBitmap; }
  // The TBitmap behind the image: the working bitmap's own when it is stored
  // as one, else the attached one (nullptr when neither).
  TBitmap* GetTBitmap();
  // The view's background while a view is attached (setting it then does
  // nothing), else the object's own.
  TColor GetBackground() const;
  void SetBackground(TColor color);
  // How the working bitmap becomes one bit a pixel (0 ordered dither, 1
  // automatic threshold, the start): kept here and handed to the bitmap.
  uint8_t GetOneBitMethod() const { return FOneBitMethod; }
  void SetOneBitMethod(uint8_t method);
  // Readers that can keep the file's pixel format do so (ISNATIVEPIXELFORMAT).
  bool GetNativePixelFormat() const { return Params.ISNATIVEPIXELFORMAT; }
  void SetNativePixelFormat(bool on) { Params.ISNATIVEPIXELFORMAT = on; }

  // ---- operation steps
  // True when there is a working bitmap whose format is in allowed (empty set:
  // any); an attached TBitmap is wrapped again first.
  bool PrepareBitmap(TIEPixelFormatSet allowed = ieAnyFormat);
  // After a load: a wrapped TBitmap loses the alpha channel; a view repaints.
  void Update();
  // DPIX and DPIY below 2 become the library's default resolution.
  void CheckDPI();
  // Calls OnProgress when set.
  void DoProgress(TObject* sender, int percent);
  // Progress 100, then OnFinishWork.
  void DoFinishWork();
  // Gives an attached image view DPIX and DPIY.
  void UpdateViewDPI();
  // Resamples the working bitmap so that its pixels are square (the side of
  // the lower resolution grows), keeping the alpha channel; nothing when the
  // resolutions agree or are unknown, or when the new side would exceed
  // 65535 pixels.
  void AdjustDPI();

  // ---- loading (ieimageio_load.cpp)
  // By the name's extension (http://, https:// and ftp:// names download).
  void LoadFromFile(const std::string& fileName);
  // By content, else by extension.
  void LoadFromFileAuto(const std::string& fileName);
  void LoadFromFileFormat(const std::string& fileName, int32_t fileType);
  // By content, from the stream's position.
  void LoadFromStream(TStream& stream);
  // 0: by content.
  void LoadFromStreamFormat(TStream& stream, int32_t fileType);
  // A block in memory (not copied); format 0: by content.
  void LoadFromBuffer(const void* buffer, int64_t bufferSize, int32_t format);
  // The parameters only (size, bits, metadata), no pixels. FILETYPE ends 0
  // when they could not be read.
  void ReadParamsFromBuffer(const void* buffer, int64_t bufferSize, int32_t format);
  void ReadParamsFromFile(const std::string& fileName);
  void ReadParamsFromStream(TStream& stream);
  void ReadParamsFromFileFormat(const std::string& fileName, int32_t fileType);
  void ReadParamsFromStreamFormat(TStream& stream, int32_t fileType);
  // Downloads the resource and loads it by content.
  void LoadFromURL(const std::string& URL);

  // ---- saving (ieimageio_save.cpp)
  // By the name's extension.
  void SaveToFile(const std::string& fileName);
  // In the file type, at the stream's position.
  void SaveToStream(TStream& stream, int32_t fileType);

  // ---- layers files (ieimageio_layers.cpp): 25 vector objects, 26 layers,
  // 27 layers and objects. With an image view attached the layers go into
  // (come from) its layer list; without one a load merges them into the
  // working bitmap and a save writes the working bitmap as the only layer.
  // Vector objects need a vector view: they are loaded and saved by it.
  void LoadFromFileLayers(const std::string& fileName, int32_t fileType);
  void LoadFromStreamLayers(TStream& stream, int32_t fileType);
  void SaveToFileLayers(const std::string& fileName, int32_t fileType);
  void SaveToStreamLayers(TStream& stream, int32_t fileType);

  // ---- typed members of the formats, one block per format

  // ---- TIFF
  // Page TIFF_IMAGEINDEX (sub-image TIFF_SUBINDEX); the result is the number
  // of pages of the file.
  int32_t LoadFromFileTIFF(const std::string& fileName);
  // With StreamHeaders the stream begins with a "TIFF" stream header.
  int32_t LoadFromStreamTIFF(TStream& stream);
  // hasHeader: a stream header comes first (the TIFF's offsets then count
  // from the stream's start), and the stream is left after the announced data.
  int32_t SyncLoadFromStreamTIFF(TStream& stream, bool hasHeader);
  void SaveToFileTIFF(const std::string& fileName);
  // With StreamHeaders a "TIFF" stream header goes first.
  void SaveToStreamTIFF(TStream& stream);
  // Inserts the working bitmap as page TIFF_IMAGEINDEX (appended when that is
  // past the last page) of an existing little-endian TIFF file, which is
  // replaced only when the whole file was written; the result is the number of
  // pages afterwards (0 on failure). FILENAME and FILETYPE stay.
  int32_t InsertIntoFileTIFF(const std::string& fileName);

  // ---- GIF
  // Frame GIF_IMAGEINDEX as the animation shows it there, every frame before
  // it composed on a canvas of the logical screen by the disposal methods (a
  // negative index: all frames); the result is the number of frames. The
  // record then describes the composed picture (GIF_XPOS, GIF_YPOS 0,
  // GIF_DISPOSAL 2) and GIF_IMAGEINDEX keeps the index asked for.
  int32_t LoadFromFileGIF(const std::string& fileName);
  int32_t LoadFromStreamGIF(TStream& stream);
  int32_t SyncLoadFromStreamGIF(TStream& stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(TStream& stream);
  // Inserts the working bitmap as frame GIF_IMAGEINDEX of an existing file
  // (appended at the frame count), grows GIF_WINWIDTH and GIF_WINHEIGHT to
  // cover it and writes them and a loop block into the file; the number of
  // frames afterwards.
  int32_t InsertIntoFileGIF(const std::string& fileName);

  // ---- JPEG
  // The file method reads through an 8,192-byte buffered reader; the stream
  // method takes a "JFIF" stream header when there is one (whatever
  // StreamHeaders says) and then ends just behind the announced data.
  void LoadFromFileJPEG(const std::string& fileName);
  void LoadFromStreamJPEG(TStream& stream);
  // Convert the image to ie24RGB (unless ie1g), put its metadata into
  // JPEG_MARKERS and write it; the stream method writes a "JFIF" stream
  // header first when StreamHeaders is on.
  void SaveToFileJPEG(const std::string& fileName);
  void SaveToStreamJPEG(TStream& stream);
  // The resolution resource (0x03ED) of the first APP13 marker takes DPIX and
  // DPIY (16.16 fixed point, pixels per inch); a resource that does not fit
  // its marker is left alone.
  void UpdateAPP13Resolution();
  // Rewrite a JPEG file, or copy a JPEG stream, with the EXIF block of Params
  // in place of its own; the compressed data are copied, not decoded. False
  // (Aborting set, the file untouched) when the copy failed or was stopped.
  // The file method reports progress and ends with DoFinishWork.
  bool InjectJpegEXIF(const std::string& fileName);
  bool InjectJpegEXIFStream(TStream& source, TStream& destination);

  // ---- PCX
  // FileType 4. hasHeader: a "PCX2" stream header (or the older 4-byte "PCX"
  // magic) comes first; after a "PCX2" image the stream stands behind its data.
  void LoadFromFilePCX(const std::string& fileName);
  void LoadFromStreamPCX(TStream& stream);
  void SyncLoadFromStreamPCX(TStream& stream, bool hasHeader);
  void SaveToFilePCX(const std::string& fileName);
  // With StreamHeaders a "PCX2" stream header goes first.
  void SaveToStreamPCX(TStream& stream);

  // ---- BMP
  // The fourth byte of 32-bit pixels becomes the alpha channel, and the alpha
  // channel is written into it, when BMP_HANDLETRANSPARENCY is set.
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(TStream& stream);
  void SyncLoadFromStreamBMP(TStream& stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(TStream& stream);
  void SyncSaveToStreamBMP(TStream& stream);

  // ---- ICO
  // FileType 6: image ICO_IMAGEINDEX, its AND mask (or alpha) as the alpha
  // channel. The savers write one image per leading ICO_IMAGESIZES entry of a
  // width above 0 (at most 16) in the depth of its ICO_IMAGEBITS entry.
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(TStream& stream);
  void SyncLoadFromStreamICO(TStream& stream);
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(TStream& stream);

  // ---- CUR
  // FileType 7: image CUR_IMAGEINDEX with its hot spot and mask.
  void LoadFromFileCUR(const std::string& fileName);
  void LoadFromStreamCUR(TStream& stream);
  void SyncLoadFromStreamCUR(TStream& stream);

  // ---- PNG
  // FileType 8. The file loader first gives PNG_BACKGROUND the current
  // Background; both loaders then set Background from it (a file's bKGD).
  // The savers hand the writer the alpha channel as a mask; the bitmap's
  // format is left as it is.
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(TStream& stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(TStream& stream);

  // ---- TGA
  // FileType 11; the alpha of 32-bit pixels becomes the alpha channel, which
  // the savers write as 32-bit pixels.
  void LoadFromFileTGA(const std::string& fileName);
  void LoadFromStreamTGA(TStream& stream);
  void SaveToFileTGA(const std::string& fileName);
  void SaveToStreamTGA(TStream& stream);

  // ---- PXM
  void LoadFromFilePXM(const std::string& fileName);
  void LoadFromStreamPXM(TStream& stream);
  void SaveToFilePXM(const std::string& fileName);
  void SaveToStreamPXM(TStream& stream);

  // ---- J2K
  // JPEG 2000 files (13) and code streams (14); both loaders read either kind.
  // Savers write ie24RGB or ie1g (other formats are converted first).
  void LoadFromFileJP2(const std::string& fileName);
  void LoadFromFileJ2K(const std::string& fileName);
  void LoadFromStreamJP2(TStream& stream);
  void LoadFromStreamJ2K(TStream& stream);
  void SaveToFileJP2(const std::string& fileName);
  void SaveToFileJ2K(const std::string& fileName);
  void SaveToStreamJP2(TStream& stream);
  void SaveToStreamJ2K(TStream& stream);

  // ---- WBMP
  void LoadFromFileWBMP(const std::string& fileName);
  void LoadFromStreamWBMP(TStream& stream);
  void SaveToFileWBMP(const std::string& fileName);
  void SaveToStreamWBMP(TStream& stream);

  // ---- PS
  // PostScript (17, extensions PS and EPS): a one-page document; savers write
  // ie24RGB or ie1g (other formats are converted first).
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(TStream& stream);

  // ---- PDF
  // PDF (18): a one-page document, as PS.
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(TStream& stream);
  // A document of many pages, written as it grows into a temporary file beside
  // fileName (only the page being added is held in memory):
  //  - CreatePDFFile starts it; a document still open is closed first;
  //  - SaveToPDF adds the working bitmap as the next page (converted to
  //    ie24RGB unless ie1g or ie24RGB, the conversion stays); without an open
  //    document it sets Aborting. A page that fails sets Aborting and marks
  //    the document failed;
  //  - ClosePDFFile ends it and renames it over fileName; a failed document,
  //    or one with no page, leaves no file and ends with Aborting set. The
  //    destructor closes a document still open;
  //  - CancelPDFFile drops it: no file is written.
  void CreatePDFFile(const std::string& fileName);
  void SaveToPDF();
  void ClosePDFFile();
  void CancelPDFFile();
  bool PDFFileOpen() const { return FPDFFile != nullptr; }

  // ---- DCX
  // FileType 19: page DCX_IMAGEINDEX (held to the pages there are).
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(TStream& stream);
  // A one-page file (the stream method empties the stream first).
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(TStream& stream);
  // Inserts the working bitmap as page DCX_IMAGEINDEX of the DCX data the
  // stream holds (appended at the page count).
  void SyncSaveToStreamDCX(TStream& stream);
  // The same into an existing file, which is replaced only when the new file
  // was made whole; FILENAME and FILETYPE stay.
  void InsertIntoFileDCX(const std::string& fileName);

  // ---- RAW
  // Camera raw files (20). When the extension RAW belongs to a plug-in
  // instead of the built-in type, the stream goes to LoadFromStreamFormat
  // with the plug-in's type.
  void LoadFromFileRAW(const std::string& fileName);
  void LoadFromStreamRAW(TStream& stream);
  void SyncLoadFromStreamRAW(TStream& stream);

  // ---- BMPRAW
  // FileType 21, headerless pixels laid out as the BMPRAW group says. The
  // loaders make a WIDTH x HEIGHT bitmap of the pixel format of
  // BITSPERSAMPLE x SAMPLESPERPIXEL (IERawPixelFormat) and fill it; the file
  // methods do nothing for an empty name.
  void LoadFromFileBMPRAW(const std::string& fileName);
  void LoadFromStreamBMPRAW(TStream& stream);
  void SyncLoadFromStreamBMPRAW(TStream& stream);
  void SaveToFileBMPRAW(const std::string& fileName);
  void SyncSaveToStreamBMPRAW(TStream& stream);

  // ---- PSD
  // Photoshop documents (24): the merged image, with the alpha channel of a
  // document's only layer. With PSD_LOADLAYERS and an image view attached the
  // layers go into the view instead (replacing its layers with
  // PSD_REPLACELAYERS). The savers write the view's layers and their merge,
  // or the working bitmap alone.
  void LoadFromFilePSD(const std::string& fileName);
  void LoadFromStreamPSD(TStream& stream);
  void SyncLoadFromStreamPSD(TStream& stream);
  void SaveToFilePSD(const std::string& fileName);
  void SaveToStreamPSD(TStream& stream);
  void SyncSaveToStreamPSD(TStream& stream);

  // ---- DICOM
  // Frame IMAGEINDEX of a DICOM file (28); no default resolution is given.
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(TStream& stream);

  // ---- HDP
  // HD Photo (29) through jxrlib: see codecs/hdphoto/hdphoto.h.
  void LoadFromFileHDP(const std::string& fileName);
  void LoadFromStreamHDP(TStream& stream);
  void SaveToFileHDP(const std::string& fileName);
  void SaveToStreamHDP(TStream& stream);

  // ---- video frames, metafiles, text export and background work
  // (ieimageio_media.cpp, ieimageio_metafile.cpp, ieimageio_text.cpp,
  // ieimageio_threads.cpp)

  // Video files through FFmpeg. The AVI members serve the load by name of
  // ".avi" files: OpenAVIFile gives the frame count (0 with Aborting set when
  // the file holds no readable video) and sets AVI_FRAMECOUNT and
  // AVI_FRAMEDELAYTIME; LoadFromAVIFrame loads a frame (an index outside the
  // file, or no open file, loads nothing and sets Aborting).
  int32_t OpenAVIFile(const std::string& fileName);
  void CloseAVIFile();
  void LoadFromAVIFrame(uint32_t index);
  // Any video file: OpenMediaFile gives the frame count (also
  // MEDIAFILE_FRAMECOUNT; 0 with Aborting set on failure); LoadFromMediaFile
  // loads frame index into the bitmap with MEDIAFILE_FRAMEDELAYTIME (nothing
  // when no file is open; Aborting set when the frame cannot be had).
  int32_t OpenMediaFile(const std::string& fileName);
  void CloseMediaFile();
  bool IsMediaFileOpen() const { return FMediaFile != nullptr; }
  void LoadFromMediaFile(int32_t index);

  // Metafiles (WMF 9, EMF 10) drawn into the bitmap at width x height (-1
  // for one side: in proportion to the other; -1 for both: the metafile's own
  // size; sides above IEMetafileSizeLimit are scaled down to it) on
  // Background; with alpha, the pixels the drawing leaves untouched get alpha
  // 0. A requested side of 0 loads nothing. A metafile that cannot be read
  // raises EInvalidGraphic after DoFinishWork, with Aborting set.
  void RenderMetafile(const TMetafile& metafile, int width, int height, bool alpha);
  void LoadFromFileMetafile(const std::string& fileName, int width, int height, bool alpha);
  void LoadFromStreamMetafile(TStream& stream, int width, int height, bool alpha);
  // The metafile's own size and type into Params, without drawing.
  void ReadMetafileParams(TStream& stream);

  // The image as text: format 0 a Pascal byte-array constant, 1 a list of
  // C hexadecimal bytes, 2 Base64 (formats 0 to 2 hold the image saved in
  // fileType), 3 ASCII art of an ie24RGB image. FILENAME is the text file
  // afterwards. A failed save of the image leaves no text file and Aborting set.
  void SaveToText(const std::string& fileName, int32_t fileType, int32_t format);

  // Background work: with WorkInThreads on, and a view or bitmap attached,
  // the loads and saves by file name, stream and type (LoadFromFile,
  // LoadFromFileAuto, LoadFromFileFormat, LoadFromStream,
  // LoadFromStreamFormat, SaveToFile, SaveToStream, LoadFromAVIFrame,
  // LoadFromFileMetafile) run on a worker thread and return at once; the
  // caller must not touch the bitmap or Params until WaitThreads returns.
  // Events of a worker's operation run on the worker (never touch a widget
  // from them); an attached view is not repainted from a worker.
  bool WorkInThreads = false;
  bool IsInsideWorkerThread();
  // Waits until no worker runs; with setAbort, Aborting asks them to stop.
  void WaitThreads(bool setAbort);

protected:
  // The rule every background-capable member applies first: true when the
  // call was handed to a worker (the member then returns at once).
  bool HandToWorker(std::function<void()> call);

private:
  std::unique_ptr<TVideoFile> FAVIFile;
  std::unique_ptr<TVideoFile> FMediaFile;
  double FMediaFrameTime = 0;  // milliseconds per frame of the media file
  // Shared with the running workers, which outlive their last signal.
  struct TWorkers;
  std::shared_ptr<TWorkers> FWorkers;
  // Loads a decoded video frame into the bitmap and Params.
  void TakeVideoFrame(const TVideoFrame& frame);
  void LoadMetafileBytes(const std::vector<uint8_t>& bytes, const std::string& fileName, int width, int height,
                         bool alpha);

public:

  // ---- what the frames of the typed members (below) are handed
  // A format's reader: fills the working bitmap and Params from stream and
  // reports through progress; a transparency mask it hands back becomes the
  // working bitmap's alpha channel.
  using TIEReadCall =
      std::function<void(TStream& stream, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask)>;
  // A format's writer: writes the working bitmap with Params into stream.
  using TIEWriteCall = std::function<void(TStream& stream, TIEProgressRecord& progress)>;
  // Steps of the load frame a member leaves out.
  enum TIELoadSkip : uint8_t {
    ielsCheckDPI = 1,   // no default resolution for a missing one
    ielsAdjustDPI = 2,  // no AutoAdjustDPI
    ielsViewDPI = 4,    // the view is not told the resolution
  };

  // ---- printing, acquisition and dialogs (ieimageio_print.cpp,
  // ieimageio_acquire.cpp, ieimageio_dialogs.cpp); placement rules in
  // ieprint.h, the dialogs' hooks in ieiodialogs.h
  // The filter of prints that reduce the image (rfNone: never).
  TResampleFilter PrintingFilter = rfFastLinear;
  // DoPrintPreviewDialog selects the printer again first (IEResetPrinter).
  bool AutoResetPrinter = true;
  TIOPrintPreviewParams PrintPreviewParams;
  // Fired with the dialog (a QDialog*) before a print preview or parameters
  // preview dialog is shown.
  std::function<void(TObject* sender, void* form)> OnIOPreview;
  // The image into (x, y, width, height) inches of a canvas of dpiX x dpiY.
  void PrintImagePosEx(TIECanvas& canvas, int dpiX, int dpiY, double x, double y, double width, double height,
                       double gamma);
  // The image placed by layout on a page of pageWidth x pageHeight inches.
  void PrintImageEx(TIECanvas& canvas, int dpiX, int dpiY, double pageWidth, double pageHeight,
                    const TIEPrintLayout& layout, double gamma);
  // On the page being printed by printer (nullptr: the current printer);
  // nothing without a printer or an open page.
  void PrintImage(TIEPrinter* printer, const TIEPrintLayout& layout, double gamma);
  // target becomes an ie24RGB picture of the printed page within maxWidth x
  // maxHeight (5 pixels kept free), the margins as an inverted dashed frame.
  void DrawPrintPreview(TIEBitmap& target, int maxWidth, int maxHeight, TIEPrinter* printer,
                        const TIEPrintLayout& layout, double gamma);
  // kind 0 the full dialog, 1 the simple one; true when the user confirmed.
  bool DoPrintPreviewDialog(int kind, const std::string& text, int value, const std::string& caption);

  // Scanning over SANE. Source 0 is the scanner chosen in ScannerParams
  // (TWAIN's place); 1 (WIA) has no peer here and fails. True while a scan
  // is already running. Each page goes through TakeAcquiredBitmap.
  TIEScannerParams ScannerParams;
  bool Acquire(int source = 0);
  // The scanner chooser (IEIODialogs().SelectScanner); true when a device was
  // chosen, which ScannerParams.SelectedSource then names.
  bool SelectAcquireSource(int source = 0);
  // handled: the page was taken by OnAcquireBitmap and goes no further.
  std::function<void(TObject* sender, TIEBitmap& bitmap, bool& handled)> OnAcquireBitmap;
  void DoAcquireBitmap(TIEBitmap& bitmap, bool& handled);
  // A scanned page: OnAcquireBitmap, else it becomes the working bitmap (the
  // record gets its size, depth and resolution; AutoAdjustDPI; Update). False
  // when the handler took it or no bitmap can be prepared.
  bool TakeAcquiredBitmap(TIEBitmap& bitmap, int dpiX, int dpiY);
  bool IsAcquiring() const { return FAcquiring; }
  void ClearAcquireFlag() { FAcquiring = false; }

  // Open and save picture dialogs; the chosen name, empty when cancelled.
  std::string ExecuteOpenDialog(const std::string& initialDir, const std::string& fileName, bool alwaysAnimate,
                                int value, const std::string& text, const std::string& title,
                                const std::string& filter);
  std::string ExecuteSaveDialog(const std::string& initialDir, const std::string& fileName, bool alwaysAnimate,
                                int value, const std::string& text, const std::string& title,
                                const std::string& filter);
  // The parameters preview dialog; true when confirmed. PreviewsParams: bit
  // 0 locks the preview, bit 1 shows the apply button.
  uint32_t PreviewsParams = 0;
  bool SimplifiedParamsDialogs = true;
  // The language of the object's dialogs (msSystem: the system's), the font
  // of its preview dialogs (none given: the system's) and the unit of the
  // lengths its print preview shows.
  TMsgLanguage MsgLanguage = msSystem;
  TIEPreviewFont PreviewFont;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  std::function<void(TObject* sender, bool& handled)> OnDoPreviews;
  bool DoPreviews(uint32_t pages);

  // ---- TIOParamsOwner
  bool GetBitmapSize(int& width, int& height) override;
  TIEBitmap* OwnerBitmap() override { return FWorkingBitmap; }
  bool& AbortingFlag() override { return Aborting; }
  void ViewDpiXChanged(int dpi) override;
  void ViewDpiYChanged(int dpi) override;

protected:
  // ---- frames of the typed members
  // True (with Aborting set) when called from one of this object's events
  // while an operation runs: the call must return at once.
  bool Reentered();

  // The stream-loader frame: Aborting false, bitmap prepared (else Aborting
  // and DoFinishWork), metadata reset, alpha channel dropped, read, default
  // resolution, mask to alpha, AutoAdjustDPI, FILENAME empty and FILETYPE,
  // the view told, Update, DoFinishWork (also when read raises).
  void LoadStreamFrame(TStream& stream, int32_t fileType, const TIEReadCall& read, uint8_t skip = 0);
  // The full file-loader frame: as the stream frame on the opened file, with
  // FILENAME set; a file that cannot be opened raises after DoFinishWork with
  // Aborting true.
  void LoadFileFrame(const std::string& fileName, int32_t fileType, const TIEReadCall& read, uint8_t skip = 0);
  // The wrapper shape: opens the file (Aborting stays true when that raises),
  // hands it to load (a synchronous stream loader), then FILENAME.
  void LoadFileWrapper(const std::string& fileName, const std::function<void(TStream& file)>& load);

  // The stream-saver frame: Aborting false, bitmap prepared (else Aborting and
  // DoFinishWork), converted to ie24RGB unless ie24RGB or ie1g when to24 (the
  // caller's bitmap stays converted), write, DoFinishWork (also when write
  // raises).
  void SaveStreamFrame(TStream& stream, bool to24, const TIEWriteCall& write);
  // The full file-saver frame: no file is made without a bitmap; write goes
  // to a temporary file beside fileName, which replaces it only when Aborting
  // is still false; FILENAME and FILETYPE; DoFinishWork.
  void SaveFileFrame(const std::string& fileName, int32_t fileType, bool to24, const TIEWriteCall& write);
  // The wrapper shape: save (a synchronous stream saver) writes the temporary
  // file, which replaces fileName only when Aborting is false afterwards.
  void SaveFileWrapper(const std::string& fileName, int32_t fileType,
                       const std::function<void(TStream& file)>& save);

  // A progress record for this object: its abort flag and, with report, its
  // progress handler.
  TIEProgressRecord MakeProgress(bool report);

private:
  // ---- dispatch by FileType to the typed members; false when the type has
  // none. byContent: LoadFromStream rather than LoadFromStreamFormat.
  bool LoadFileTyped(int32_t fileType, const std::string& fileName);
  bool LoadStreamTyped(int32_t fileType, TStream& stream, bool byContent);
  bool SaveFileTyped(int32_t fileType, const std::string& fileName);
  bool SaveStreamTyped(int32_t fileType, TStream& stream);
  bool ReadParamsTyped(int32_t fileType, TStream& stream, TIEProgressRecord& progress);
  // The registry's procedures, for formats without typed members (plug-ins).
  void RegistryLoadFile(const TIEFileFormatInfo& entry, const std::string& fileName, bool fromFormat);
  void RegistryLoadStream(const TIEFileFormatInfo& entry, TStream& stream);
  // Steps 4 to 13 of the load frames.
  void RunLoad(TStream& stream, int32_t fileType, const std::string& fileName, const TIEReadCall& read,
               uint8_t skip, TIEProgressRecord& progress);
  // The layers stream of an image view, or the working bitmap as one layer.
  void WriteLayers(TStream& stream);
  // The icon of the ICO savers.
  void WriteICO(TStream& stream, TIEProgressRecord& progress);

  struct TPDFFile;
  struct TPDFFileDeleter {
    void operator()(TPDFFile* file) const;
  };
  std::unique_ptr<TPDFFile, TPDFFileDeleter> FPDFFile;

  bool FAcquiring = false;
  uint8_t FOneBitMethod = 1;

  void OwnNewBitmap();
  void DetachView();
  void ViewChange(bool destroying);

};

// Size of a bitmap whose pixels are made square for the record's resolution:
// false (nothing to do) when DPIX equals DPIY, either is not above 0, or the
// new side would be below 1 or above 65535.
bool IEAdjustDPISize(const TIOParamsVals& params, int& width, int& height);
// A copy of bitmap made square for the record's resolution, whose DPIX or DPIY
// and WIDTH or HEIGHT follow (through the setters); nullptr when nothing
// changes (see IEAdjustDPISize) or the bitmap is empty. Filtered: ie24RGB with
// the fast linear filter (bitmap itself is converted to ie24RGB first); else
// nearest neighbour in the bitmap's format.
std::unique_ptr<TIEBitmap> IEAdjustDPIBitmap(TIEBitmap& bitmap, TIOParamsVals& params, bool filtered);

// The hooks through which the layers stream saves and loads the pixels of one
// layer in a file type, through a temporary I/O object on the layer's bitmap
// (with the default options). A layer that cannot be saved raises EWriteError.
void IESaveLayerBitmap(TIEBitmap& bitmap, TStream& stream, int fileType);
bool IELoadLayerBitmap(TIEBitmap& bitmap, TStream& stream, int fileType, bool nativePixelFormat);

// The number of pages of a DCX file, images of an icon or cursor file;
// raise the open error of a file that cannot be read.
int32_t IEGetDCXImageCount(const std::string& fileName);
int32_t IEGetICOImageCount(const std::string& fileName);

// The bitmap's alpha channel as an 8-bit mask for a writer; nullptr without one.
std::unique_ptr<TIEMask> IEAlphaChannelMask(TIEBitmap& bitmap);

// The size a metafile of ownWidth x ownHeight is drawn at for a requested
// width x height (RenderMetafile's rules, sides held to limit); false when
// nothing is to be drawn (a side 0 requested, an empty metafile).
bool IEMetafileRenderSize(int64_t ownWidth, int64_t ownHeight, int width, int height, int limit, int& outWidth,
                          int& outHeight);
