// mvndecode: the decoder host of the program (platform/childdecoder.h,
// platform/childhost.h). Each kind of job it runs lives beside its decoder:
// the image plug-ins' here, HD Photo and camera RAW beside their codecs
// (served from the module of codecjobs.h), metafiles beside the media
// module, videos beside their program side (ffprobe and ffmpeg run in the
// worker). The host itself maps none of the decoders' libraries: each is
// opened in the server by the first job that needs it.
#include "decodehost/codecjobs.h"
#include "decodehost/pluginjobs.h"
#include "platform/metafile.h"
#include "platform/video.h"

int main(int argc, char** argv) {
  using childproto::TJobKind;
  THostJobKinds kinds;
  for (TJobKind kind : {TJobKind::Describe, TJobKind::PluginRead, TJobKind::PluginTry, TJobKind::PluginWrite})
    kinds[kind] = PluginJobKind(kind);
  kinds[TJobKind::HDPhotoDecode] = CodecJobKind("MvnRunHDPhotoJob");
  kinds[TJobKind::RawIdentify] = CodecJobKind("MvnRunCameraRawJob");
  kinds[TJobKind::RawDevelop] = CodecJobKind("MvnRunCameraRawJob");
  for (TJobKind kind : {TJobKind::MetafileLoad, TJobKind::MetafileDraw}) kinds[kind] = MetafileJobKind();
  for (TJobKind kind : {TJobKind::VideoInfo, TJobKind::VideoFrame}) kinds[kind] = VideoJobKind();
  return RunChildHost(argc, argv, kinds);
}
