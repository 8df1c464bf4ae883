// The main window's Tools > "Resource loader...": one resource loader for the
// whole run, so that it keeps its module, tree and zoom between uses.
#include "app/mainwindow/dialogs/resloaderdialog.h"
#include "app/mainwindow/widgets/mainform.h"

void TMainForm::ResourceLoaderCommand() {
  auto* loader = findChild<TResLoader*>("ResLoader", Qt::FindDirectChildrenOnly);
  if (!loader) {
    loader = new TResLoader(this);
    loader->RunDialog = [this](QDialog& dialog) { return FDialogs->Run(dialog); };
    loader->OnMessage = [this](const std::string& text) { Message(text); };
  }
  FDialogs->Run(*loader);
}
