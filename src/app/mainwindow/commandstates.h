#pragma once
// Which commands may be used: the image command set and the slideshow
// additions, switched as a whole when an image comes or goes and when a
// slideshow starts or stops, and the rules that follow the selection, the
// clipboard, the folder, the file and the stored wallpaper.
#include <map>
#include <set>
#include <string>

// The 150 items that need an image.
const std::set<std::string>& ImageCommandSet();
// The 21 items a slideshow disables besides.
const std::set<std::string>& SlideshowAdditions();

// The command states, by component name; names not held keep their state.
using TCommandStates = std::map<std::string, bool>;

// No image: every item of the image set disabled.
void DisableImageCommands(TCommandStates& states);
// An image came: the image set enabled except the browsing commands and Undo1.
void EnableImageCommands(TCommandStates& states);
void DisableCommandsForSlideshow(TCommandStates& states);
void EnableCommandsAfterSlideshow(TCommandStates& states);

// What the periodic rules read.
struct TStateInputs {
  bool SlideshowActive = false;
  bool FileExists = false;        // the shown image's file exists
  bool HasFileName = false;       // the image has a file
  bool HasSelection = false;
  bool ClipboardHasImage = false;
  int FolderImageCount = 0;
  bool HasCurrentImagePath = false;
  bool HasEXIF = false;
  bool HasStoredWallpaper = false;
};

// The periodic rules (every change of an input): the shell buttons always,
// the rest only while no slideshow runs. Copies of other items' states
// (Undo2, PrevPage, NextPage) are taken from states itself.
void UpdateCommandStates(const TStateInputs& inputs, TCommandStates& states);
// When the popup opens: its items take their menu items' states.
void UpdatePopupStates(TCommandStates& states);
