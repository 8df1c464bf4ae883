#pragma once
// The library's open and save picture dialogs (the FileDialog hook of
// ieiodialogs.h): a file dialog whose filters list every format the library
// reads (open, after "All pictures") or writes (save), or the caller's filter
// ("Name|*.a;*.b|..."). The open dialog chooses the image of a multi-image
// file ("ImageIndex"); the save dialog gives a name without extension the
// chosen filter's first one, and its "Options..." button edits the I/O
// object's parameters for the chosen format (DoPreviews). Texts follow the
// I/O object's MsgLanguage (English, German, Russian).
#include <QStringList>
#include <string>

#include "ieimage/io/ieiodialogs.h"

// Qt's name filters of a "Name|*.a;*.b|..." filter ("Name (*.a *.b)").
QStringList IEQtNameFilters(const std::string& filter);
// The filters of the formats the library reads (the first one "All
// pictures" of them all) or writes, in the registry's order.
QStringList IEQtPictureFilters(bool save, int languageColumn);

// The hook: runs the dialog modally over the active window; the chosen name,
// empty when cancelled.
std::string IEQtFileDialog(TIEImageIO& io, TIEFileDialogRequest& request);
