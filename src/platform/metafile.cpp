// The program's side of metafiles: the work is the media module's.
#include "platform/metafile.h"

#include "platform/medialoader.h"

TMetafile::~TMetafile() {
  if (FDrawing) MediaModule(nullptr)->MetafileFree(FDrawing);
}

bool TMetafile::LoadFromBytes(const uint8_t* data, size_t size, std::string* error) {
  const TMediaModule* module = MediaModule(error);
  if (!module) return false;
  if (FDrawing) module->MetafileFree(FDrawing);
  FDrawing = nullptr;
  FWidth = FHeight = 0;
  FEnhanced = false;
  char reason[256] = "";
  int enhanced = 0;
  int64_t width = 0, height = 0;
  FDrawing = data ? module->MetafileLoad(data, size, &enhanced, &width, &height, reason, sizeof reason) : nullptr;
  if (!FDrawing) {
    if (error) *error = data ? reason : "not a metafile";
    return false;
  }
  FEnhanced = enhanced != 0;
  FWidth = width;
  FHeight = height;
  return true;
}

bool TMetafile::Draw(int width, int height, uint32_t background, const TRowSink& sink) const {
  if (!FDrawing || width <= 0 || height <= 0) return false;
  const TMvnRowSink put = [](void* context, int y, const uint8_t* row) { (*static_cast<const TRowSink*>(context))(y, row); };
  return MediaModule(nullptr)->MetafileDraw(FDrawing, width, height, background, put,
                                           const_cast<TRowSink*>(&sink)) != 0;
}
