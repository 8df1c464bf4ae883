#pragma once
// The printer set-up dialog: Qt's print dialog, proposing a file that can be
// written when the picture is printed into a PDF file, and telling a chosen
// folder that does not exist as such (Qt's own check calls it "not
// writable"). The window's File > Print setup runs it.
//
//   TIEPrintSetupDialog dialog(printer, picturePath, window);
//   dialog.OnMissingFolder = [](const std::string& folder) { ... };
#include <QPrintDialog>
#include <functional>
#include <string>

// The PDF file proposed for picture (a path, "" for a picture without a
// file): its base name with ".pdf" ("print.pdf" without one) in the home
// folder, or in the picture's own folder when the home folder cannot be
// written.
std::string ProposedPrintFile(const std::string& picture);

class TIEPrintSetupDialog : public QPrintDialog {
public:
  // The file to print into is proposed when printer names none.
  TIEPrintSetupDialog(QPrinter* printer, const std::string& picture, QWidget* parent = nullptr);

  // The folder of the file chosen does not exist: the dialog stays open.
  std::function<void(const std::string& folder)> OnMissingFolder;

private:
  // OK: the file's folder checked, then Qt's checks and the printer set up.
  void Confirm();
};
