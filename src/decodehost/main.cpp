// mvndecode: the decoder host of the program (platform/childdecoder.h,
// platform/childhost.h). Each kind of job it runs lives beside its decoder:
// the image plug-ins' here, HD Photo and camera RAW beside their codecs,
// metafiles beside the media module.
#include "decodehost/pluginjobs.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "ieimage/codecs/hdphoto/hdphotojob.h"
#include "platform/metafile.h"

int main(int argc, char** argv) {
  using childproto::TJobKind;
  THostJobKinds kinds;
  for (TJobKind kind : {TJobKind::Describe, TJobKind::PluginRead, TJobKind::PluginTry, TJobKind::PluginWrite})
    kinds[kind] = PluginJobKind(kind);
  kinds[TJobKind::HDPhotoDecode].Run = RunHDPhotoJob;
  kinds[TJobKind::RawIdentify].Run = RunCameraRawJob;
  kinds[TJobKind::RawDevelop].Run = RunCameraRawJob;
  for (TJobKind kind : {TJobKind::MetafileLoad, TJobKind::MetafileDraw}) kinds[kind] = MetafileJobKind();
  return RunChildHost(argc, argv, kinds);
}
