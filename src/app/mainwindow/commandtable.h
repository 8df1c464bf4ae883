#pragma once
// The main window's commands in one table: the menu bar, the two toolbars,
// the status-bar buttons and the view's popup are all built from it. Each
// entry keeps its component name (the widget's objectName), its place, its
// design caption and hint, its shortcut, its design state and the menu item
// whose command it runs (toolbar and popup items run the menu item's).
#include <cstdint>
#include <string>
#include <vector>

enum class TCommandKind : uint8_t {
  Submenu,    // a menu (its parent is "mmenu" for the menu bar's roots)
  Item,       // a menu item, toolbar button or popup item
  Separator,  // a separator line
  Label,      // a text on a toolbar
  NumberEdit, // a captioned number edit inside a menu
};

enum TCommandFlag : uint16_t {
  cfCheckable = 1 << 0,
  cfChecked = 1 << 1,      // checked at design
  cfDisabled = 1 << 2,     // disabled at design
  cfHidden = 1 << 3,       // hidden at design
  cfRadioFit = 1 << 4,     // radio group of the fit modes
  cfRadioLanguage = 1 << 5,
  cfRadioTool = 1 << 6,    // radio group of the mouse tools
  cfAutoCheck = 1 << 7,    // checks itself on click
};

struct TCommand {
  std::string Name;
  std::string Parent;  // submenu, "mmenu", "mtoolbar", "btoolbar", "RzStatusBar1" or "PopupMenu2"
  TCommandKind Kind = TCommandKind::Item;
  std::string Shortcut;  // Qt key sequence text ("Ctrl+S"), "" when none
  uint16_t Flags = 0;
  std::string Caption;   // design caption
  std::string Hint;      // design hint ("short|long" as the original writes it)
  std::string Runs;      // the command it runs: its own name, or the menu item's
  std::string Icon;      // the button's picture, data/icons/Icon.png ("" for menu items)
};

// Every command, menus before their items, in the order of the design.
const std::vector<TCommand>& MainCommands();
// The command of a component name, nullptr when there is none.
const TCommand* FindCommand(const std::string& name);

// Whether c is the item its shortcut is bound to: the first of the table
// that has that key. Other items with the same key (a toolbar's wallpaper
// items beside the menu's, the popup's beside the menus') only show it: Qt
// runs no shortcut that two items hold.
bool OwnsShortcut(const TCommand& c);

// Commands whose handlers this program has: the others appear where the
// design places them, disabled.
bool IsBuiltCommand(const std::string& runs);

// The lines of a text table ("a|b|c" a line, empty lines skipped), each cut
// into fieldCount fields (missing ones empty).
std::vector<std::vector<std::string>> SplitTableLines(const char* table, size_t fieldCount);
