#include "app/cmdline/programargs.h"

#include <sys/stat.h>

#include "platform/sandbox.h"

namespace {

std::string ConvertSynopsis(const std::string& name) {
  return name + " 'FOLDER/MASK' [OPTION ...] --output=FOLDER/PATTERN.EXT";
}

}  // namespace

TStartMode ChooseStartMode(const std::vector<std::string>& params) {
  if (params.size() >= 2) return TStartMode::Convert;
  if (params.empty() || params[0].empty() || params[0][0] != '-') return TStartMode::Window;
  struct stat st {};
  if (::stat(params[0].c_str(), &st) == 0) return TStartMode::Window;  // a file named so is viewed
  const std::string& word = params[0];
  if (word == "--version" || word == "-version" || word == "-V") return TStartMode::Version;
  return TStartMode::Usage;
}

std::string ProgramName(const char* argv0) {
  const std::string path = argv0 && *argv0 ? argv0 : "mvn";
  return path.substr(path.rfind('/') + 1);
}

std::string UsageText(const std::string& name) {
  return "usage: " + name + " [FILE]\n"
         "         view FILE (or the start picture) in the main window\n"
         "       " + ConvertSynopsis(name) + "\n"
         "         convert the files MASK names (quoted, with a folder: './*.jpg'), without a window;\n"
         "         every * of PATTERN stands for an input's name, EXT chooses the output type\n"
         "       " + name + " --help | --version\n"
         "image options, applied in order:\n"
         "  -flip -mirror -negative -grayscale -filter=N -resize=(W,H,F) -reduce=(W,H,F)\n"
         "  -rotate=(A,M) -crop=(X,Y,W,H) -canvas=(W,H,P,R,G,B) -autocropcol=(R,G,B,T)\n"
         "  -addtext=(X,Y,FONT,S,SIZE,R,G,B,TEXT) -addimage=(X,Y,FILE,T,R,G,B)\n"
         "format options:\n"
         "  -jpeg=(Q,S,G,O,P,D) -png=(C,K,I,F) -tiff=(C,P) -gif=(B,I,V) -transparent=(R,G,B)\n"
         "  -bmp=(C,K,V) -pcx=(C,K) -tga=(C,K) -ico=(K,S) -dpi=(X,Y) -eps=(C,P,TITLE)\n"
         "  -pdf=(C,P,AUTHOR,CREATOR,KEYWORDS,PRODUCER,SUBJECT,TITLE) -keep\n"
         "example (photos reduced to 800 pixels wide, never enlarged):\n"
         "  " + name + " 'photos/*.jpg' '-reduce=(800,0,5)' '--output=small/*_800.jpg'\n"
         "The manual page morvane(1) tells every option and output type.\n";
}

std::string VersionText() { return std::string("Morvane ") + MORVANE_VERSION + "\n" + DecoderSealLine() + "\n"; }

std::string NoWindowHint(const std::string& name) { return "; to convert, give an output: " + ConvertSynopsis(name); }
