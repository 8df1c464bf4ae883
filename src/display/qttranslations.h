#pragma once
// Qt's own texts (file dialogs, standard buttons, message boxes) in the
// program's interface language, from the translations of Qt that the system
// ships (Debian's qt6-translations-l10n).
#include <QString>

// Installs Qt's translations for a locale name ("de", "ru", "zh_CN") in place
// of those installed before; "" or "en" leaves Qt's English. False when the
// system has none for the locale (Qt then speaks English).
bool IEInstallQtTranslations(const QString& locale);
