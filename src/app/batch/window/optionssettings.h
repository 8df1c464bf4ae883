#pragma once
// The stored values of the Options form (section "options"): window
// colours, dialogs, slideshow, input formats (the part the batch loader
// reads, see InputOptionsSettings), zoom, tools, scanner and the rest, with
// the form's "Default". OptionsFormSettings (batchsettings.h) holds them.
#include "app/batch/batchsettings.h"
#include "ieimage/core/ieutils.h"
#include "platform/formstorage.h"

// "Default": the values of the form's default column (the design values,
// Photo CD at "4 Base"); the active pages are left as they are.
void OptionsFormDefault(TFormValues& options);

// The Options' window colours (red in the low byte).
struct TWindowColours {
  TColor Top = 0, Bottom = 0;
};
TWindowColours StoredWindowColours();
