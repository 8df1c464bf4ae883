// The main window's editing commands: each runs through the editor's
// editing step (one undo point), on the image the view shares with the
// document, so that Convert writes what the window shows.
#include <QLabel>

#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"

bool TMainForm::PrepareEdit() {
  if (!FDocument.HasImage()) return false;
  if (FDocument.IsReduced()) {
    const double zoom = ImageZoom();
    if (FDocument.EnsureFullImage()) {
      ShowDocumentImage(false);
      FView->SetZoom(zoom);
    }
  }
  return true;
}

void TMainForm::ShowSizePanes() {
  const TIEBitmap& image = FDocument.Bitmap();
  FPanes[5]->setText(QString("%1 x %2").arg(image.GetWidth()).arg(image.GetHeight()));
  FPanes[5]->show();
  FPanes[7]->setText(QString::fromStdString(std::to_string(static_cast<int64_t>(std::nearbyint(ImageZoom()))) + "%"));
  FPanes[7]->show();
}

void TMainForm::EditChanged() {
  FView->Update();
  if (FDocument.HasImage()) ShowSizePanes();
  FStates["Undo1"] = FEditor->UndoEnabled();
}

bool TMainForm::RunEditCommand(const std::string& name) {
  if (name == "Undo1") {
    FEditor->Undo();
    FStates["Undo2"] = false;
    return true;
  }
  return false;
}
