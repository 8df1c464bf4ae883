#include "app/mainwindow/commandstates.h"

namespace {

bool Get(const TCommandStates& states, const std::string& name) {
  const auto it = states.find(name);
  return it != states.end() && it->second;
}

void SetAll(TCommandStates& states, const std::set<std::string>& names, bool enabled,
            const std::set<std::string>& except = {}) {
  for (const std::string& name : names)
    if (!except.count(name)) states[name] = enabled;
}

const std::set<std::string> kBrowsing = {"Previous1", "Next1", "First1", "Last1"};

}  // namespace

const std::set<std::string>& ImageCommandSet() {
  static const std::set<std::string> set = [] {
    std::set<std::string> s = {
        "maskfile", "TBXItem43", "TBXItem45", "TBXItem37", "TBXItem42", "SpTBXItem7", "inner_shadow",
        "soft_shadow", "TBXItem39", "TBXItem40", "TBXItem41", "gamma", "TBXItem59", "TBXItem60", "Negative1",
        "Grayscale1", "fft", "TBXItem76", "morph", "TBXItem97", "addimage", "addtext", "Resolution", "flip2",
        "mirror2", "rotate2", "resize2", "Flip1", "Mirror1", "TBXItem22", "TBXItem52", "TBXItem53", "TBXItem24",
        "TBXItem23", "TBXItem49", "maketile", "Autocrop", "TBXItem54", "Histogram", "SelectAll", "CustomSelect",
        "TBXItem20", "Copy1", "Copy2", "Copy3", "swGIF", "swJPEG", "swPNG", "swTIFF", "swTGA", "swBMP", "swPCX",
        "swJPEG2000", "sw1", "sw2", "sw3", "sw4", "Convert", "Convert2", "TBXItem9", "TBXItem12", "Print", "wt",
        "wc", "ws", "wt1", "wc1", "ws1", "Zoomin1", "Zoomout1", "ActualPixels1", "TBXItem3", "TBXItem2",
        "TBXItem16", "TBXItem10", "Addtofavorites1", "Previous1", "Next1", "First1", "Last1", "Undo1"};
    // Every command that needs an image, also those the design left out of
    // the set (the later masks, the automatic enhancements, Gain Offset and
    // Drawgames), which would otherwise run on an empty view.
    for (int i = 1; i <= 26; ++i) s.insert("mask" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) s.insert("enh" + std::to_string(i));
    s.insert("TBXItem44");
    s.insert("TBXItem34");
    for (int i = 61; i <= 75; ++i) s.insert("TBXItem" + std::to_string(i));
    for (int i = 77; i <= 96; ++i) s.insert("TBXItem" + std::to_string(i));
    return s;
  }();
  return set;
}

const std::set<std::string>& SlideshowAdditions() {
  static const std::set<std::string> set = {
      "ExitApp", "Exit2", "TBXItem13", "Undo2", "Crop1", "Cut", "Cut1", "Cut2", "Paste", "Paste1", "Paste2",
      "TBXItem21", "Describe", "Describe2", "delete2", "Rename2", "sopen", "swopen", "exifdata1", "Restore", "wr"};
  return set;
}

void DisableImageCommands(TCommandStates& states) { SetAll(states, ImageCommandSet(), false); }

void EnableImageCommands(TCommandStates& states) {
  std::set<std::string> except = kBrowsing;
  except.insert("Undo1");
  SetAll(states, ImageCommandSet(), true, except);
}

void DisableCommandsForSlideshow(TCommandStates& states) {
  std::set<std::string> except = kBrowsing;
  except.insert("Resolution");
  SetAll(states, ImageCommandSet(), false, except);
  SetAll(states, SlideshowAdditions(), false);
}

void EnableCommandsAfterSlideshow(TCommandStates& states) {
  std::set<std::string> except = kBrowsing;
  except.insert("Resolution");
  except.insert("Undo1");
  SetAll(states, ImageCommandSet(), true, except);
  SetAll(states, {"ExitApp", "Exit2", "TBXItem13"}, true);
}

void UpdateCommandStates(const TStateInputs& in, TCommandStates& states) {
  states["o1"] = in.FileExists;
  states["o2"] = in.FileExists;
  if (in.SlideshowActive) return;
  states["Undo2"] = Get(states, "Undo1");
  states["PrevPage"] = Get(states, "pPrev");
  states["NextPage"] = Get(states, "pNext");
  const bool slideshow = in.FolderImageCount >= 2;
  states["Slideshow"] = slideshow;
  states["slideshow2"] = slideshow;
  states["Addtofavorites1"] = in.HasCurrentImagePath;
  for (const char* name : {"Crop1", "Cut", "Cut1", "Cut2", "TBXItem20", "removered"}) states[name] = in.HasSelection;
  for (const char* name : {"Paste", "TBXItem21", "Paste1", "Paste2"}) states[name] = in.ClipboardHasImage;
  for (const char* name : {"Describe", "Describe2", "delete2", "Rename2", "sopen", "swopen", "reload", "reload2"})
    states[name] = in.HasFileName;
  if (!in.HasFileName) states["Slideshow"] = states["slideshow2"] = false;
  states["exifdata1"] = in.HasEXIF;
  states["Restore"] = states["wr"] = in.HasStoredWallpaper;
}

void UpdatePopupStates(TCommandStates& states) {
  states["Nextimage1"] = states["Next"] = Get(states, "Next1");
  states["Previousimage1"] = states["Prev"] = Get(states, "Previous1");
  states["Zoomin2"] = Get(states, "Zoomin1");
  states["Zoomout2"] = Get(states, "Zoomout1");
  states["Actualpixels2"] = Get(states, "ActualPixels1");
}
