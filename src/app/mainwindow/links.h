#pragma once
// The web addresses the Help menu and the about box open: the maker's pages
// by the menu item (or about-box button) that opens them. They are settings:
// a value in section "links" of the settings file, keyed by the item's name
// (the home page's language editions by "TBXItem31_Deutsch" and
// "TBXItem31_Russian"), replaces the built-in address.
#include <string>

// The address item opens in the interface language; "" for an item that
// opens none. The about box's "Website" (Label13) opens the home page's
// edition, its "Support" (Label7) the support page.
std::string LinkAddress(const std::string& item, const std::string& language);
// Whether the menu item opens a web page.
bool IsLinkItem(const std::string& item);
