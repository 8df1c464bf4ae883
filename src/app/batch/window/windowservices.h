#pragma once
// What the batch forms ask of the desktop: folder, file, colour and font
// choices, messages, the shell's "open", the beep and the modal run of a
// dialog. The forms never open a system dialog themselves, so tests give
// scripted answers (and record what was opened).
#include <optional>
#include <string>

#include "ieimage/core/ieutils.h"

class QDialog;
class QFont;
class QWidget;

class TWindowServices {
public:
  virtual ~TWindowServices() = default;
  // A folder, "" on Cancel.
  virtual std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& label,
                                   const std::string& start);
  // A file to open or to save (filter in Qt's form "Text (*.txt);;All (*)"),
  // "" on Cancel.
  virtual std::string OpenFileName(QWidget* parent, const std::string& title, const std::string& filter);
  virtual std::string SaveFileName(QWidget* parent, const std::string& title, const std::string& filter);
  virtual std::optional<TColor> ChooseColor(QWidget* parent, TColor initial);
  // True when the user confirmed; font is then the chosen one.
  virtual bool ChooseFont(QWidget* parent, QFont& font);
  virtual void Message(QWidget* parent, const std::string& text);
  // The desktop's default action on a file or folder.
  virtual void OpenInShell(const std::string& path);
  virtual void Beep();
  // Shows a dialog modally; its result.
  virtual int Run(QDialog& dialog);
};
