// Language files and settings of the icon tool.
#include "icontool/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "platform/inifile.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace {

// Turns language files into widget texts and messages, and keeps the tool's settings in an INI
// file. Each entry of a window's section is split into component and property, the child is looked
// up by object name, and the value is converted to the type of the matching Qt property. Messages
// are read separately into a map and fetched by key. The language number ties together the
// language file, Qt's locale and the stored setting.
QString Trimmed(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed(); }

// The Qt property that holds a window's or control's caption.
const char* CaptionProperty(QObject* o) {
  // The window test comes first, so a top-level widget gets its title set whatever its class.
  if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) return "windowTitle";
  if (qobject_cast<QGroupBox*>(o)) return "title";
  return "text";
}

// Existing entries are renamed in place, and only the surplus is added or removed, so a translated
// list can keep its selection.
bool SetList(QObject* o, const QStringList& lines) {
  if (auto* combo = qobject_cast<QComboBox*>(o)) {
    const int current = combo->currentIndex();
    for (int i = 0; i < lines.size(); ++i) {
      if (i < combo->count()) combo->setItemText(i, lines[i]);
      else combo->addItem(lines[i]);
    }
    while (combo->count() > lines.size()) combo->removeItem(combo->count() - 1);
    // Restores the selection only if its index survived: with index 4 and a new list of three
    // lines, the combo box keeps what Qt chose.
    if (current >= 0 && current < combo->count()) combo->setCurrentIndex(current);
    return true;
  }
  if (auto* list = qobject_cast<QListWidget*>(o)) {
    for (int i = 0; i < lines.size(); ++i) {
      if (i < list->count()) list->item(i)->setText(lines[i]);
      else list->addItem(lines[i]);
    }
    while (list->count() > lines.size()) delete list->takeItem(list->count() - 1);
    return true;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(o)) {
    edit->setPlainText(lines.join('\n'));
    return true;
  }
  return false;
}

}  // namespace

QStringList SplitText(const QString& text, const QString& separator) { return text.split(separator); }

QString ReplaceText(const QString& text, const QString& placeholder, const QString& value) {
  if (value.contains(placeholder)) return text;
  QString out = text;
  return out.replace(placeholder, value);
}

// Tries lists, then the mapped names and widget geometry, then the Qt property by its type. False
// means only that a value could not be converted, which makes ApplyLanguageFile stop.
bool SetComponentProperty(QObject* component, const std::string& property, const QString& value) {
  const QString name = QString::fromStdString(property);
  if (name.compare("Items", Qt::CaseInsensitive) == 0 || name.compare("Lines", Qt::CaseInsensitive) == 0) {
    // The result is dropped on purpose of the contract: a component that takes no list counts as
    // an unknown property, not as a bad value.
    SetList(component, SplitText(value, "||"));
    return true;
  }
  QByteArray qtName;
  if (name.compare("Caption", Qt::CaseInsensitive) == 0) qtName = CaptionProperty(component);
  else if (name.compare("Hint", Qt::CaseInsensitive) == 0) qtName = "toolTip";
  else if (name.compare("Text", Qt::CaseInsensitive) == 0) qtName = "text";
  else if (name.compare("Visible", Qt::CaseInsensitive) == 0) qtName = "visible";
  else qtName = name.toUtf8();
  if (auto* w = qobject_cast<QWidget*>(component)) {
    // Geometry keeps the original's separate integer properties.
    const bool left = name.compare("Left", Qt::CaseInsensitive) == 0, top = name.compare("Top", Qt::CaseInsensitive) == 0;
    const bool width = name.compare("Width", Qt::CaseInsensitive) == 0, height = name.compare("Height", Qt::CaseInsensitive) == 0;
    if (left || top || width || height) {
      bool ok = false;
      const int v = value.toInt(&ok);
      if (!ok) return false;
      QRect r = w->geometry();
      // Each entry changes one side of the rectangle and keeps the rest: Left=40 on a widget at
      // 10,5 sized 100 x 20 gives 40,5 with the same size.
      if (left) r.moveLeft(v);
      if (top) r.moveTop(v);
      if (width) r.setWidth(v);
      if (height) r.setHeight(v);
      w->setGeometry(r);
      return true;
    }
  }
  const QMetaObject* meta = component->metaObject();
  int index = meta->indexOfProperty(qtName.constData());
  if (index < 0 && !qtName.isEmpty()) {  // "Caption" style names of other properties
    QByteArray lower = qtName;
    // Only the first letter is lowered, so "Enabled" finds Qt's "enabled". The unsigned cast
    // matters because tolower is undefined for negative characters.
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    index = meta->indexOfProperty(lower.constData());
  }
  if (index < 0) return true;
  const QMetaProperty p = meta->property(index);
  switch (p.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt: {
      bool ok = false;
      const int v = value.toInt(&ok);
      if (!ok) return false;
      p.write(component, v);
      return true;
    }
    case QMetaType::Bool: {
      bool ok = false;
      // A number is tried first, any nonzero one meaning true; then the words true and false in
      // any case. Other text, such as "yes", is a conversion failure.
      const int v = value.toInt(&ok);
      if (ok) p.write(component, v != 0);
      else if (value.compare("true", Qt::CaseInsensitive) == 0 || value.compare("false", Qt::CaseInsensitive) == 0)
        p.write(component, value.compare("true", Qt::CaseInsensitive) == 0);
      else return false;
      return true;
    }
    case QMetaType::QString: p.write(component, value); return true;
    case QMetaType::QStringList: p.write(component, SplitText(value, "||")); return true;
    // Properties of other types are left as they are and do not stop the file.
    default: return true;
  }
}

bool ApplyLanguageFile(QWidget* form, const std::string& fileName) {
  TIniFile ini(fileName);
  for (const auto& [key, rawValue] : ini.ReadSectionValues(form->objectName().toStdString())) {
    const size_t dot = key.find('.');
    // The first dot separates the names: "Button1.Caption" addresses a child, while "Caption" and
    // ".Caption" leave the component name empty and so mean the window itself.
    const std::string componentName = dot == std::string::npos ? std::string() : Trimmed(key.substr(0, dot)).toStdString();
    const std::string property = Trimmed(dot == std::string::npos ? key : key.substr(dot + 1)).toStdString();
    QObject* component = form;
    if (!componentName.empty()) component = form->findChild<QObject*>(QString::fromStdString(componentName));
    // An entry for a child that does not exist is skipped, so the entries after it still apply.
    if (!component || property.empty()) continue;
    // Entries applied before the bad value stay in effect.
    if (!SetComponentProperty(component, property, Trimmed(rawValue))) break;
  }
  return true;
}

// Load reads just these keys, so a new message must be added here, and the array size in the class
// adjusted, before its text arrives from a file.
const char* const TPerdixMessages::Keys[21] = {
    "MS_Homepage", "MS_EMail",   "MS_CopyRight", "MS_Ver",  "MS_Opening",    "MS_Processing",
    "MS_Ready_1",  "MS_Ready_2", "MS_Export_1",  "MS_Export_2", "MS_SelDir", "MS_Confirm",
    "MS_Info",     "MS_ConfirmMsg", "MS_Sample", "MS_Check_1", "MS_Check_2", "MS_Check_3",
    "MS_Export_0", "MS_Export_Failed", "MS_Options_Failed"};

void TPerdixMessages::Load(const std::string& fileName) {
  TIniFile ini(fileName);
  // Also drops texts put in through Set, so those have to be set again after a load.
  FTexts.clear();
  for (const char* key : Keys) FTexts[key] = Trimmed(ini.ReadString("Messages", key, ""));
}

QString TPerdixMessages::Get(const std::string& key) const {
  // Looks up without inserting, so an unknown key gives an empty text and leaves the map
  // unchanged.
  const auto it = FTexts.find(key);
  return it == FTexts.end() ? QString() : it->second;
}

const char* LanguageFileName(int language) {
  static const char* const names[] = {"English.isl", "Spanish.isl", "German.isl", "Italian.isl", "French.isl", "Chinese.isl"};
  // The stored setting can be 6 or 7, which have no language; the range check turns them into an
  // empty name instead of reading past the array.
  return language >= 0 && language < 6 ? names[language] : "";
}

QString QtLocaleOfLanguage(int language) {
  static const char* const locales[] = {"", "es", "de", "it", "fr", "zh_CN"};
  return language >= 0 && language < 6 ? locales[language] : "";
}

int LoadLanguageSetting(const std::string& optionsFile) {
  // A missing entry gives 7, which matches no language and so differs from a stored choice of 0 to
  // 5. Out-of-range values are clamped: 9 becomes 7, -3 becomes 0.
  return std::clamp(TIniFile(optionsFile).ReadInteger("LANGUAGE", "Default", 7), 0, 7);
}

bool SaveLanguageSetting(const std::string& optionsFile, int language) {
  return UpdateOptionsFile(optionsFile, [language](TIniFile& ini) { ini.WriteInteger("LANGUAGE", "Default", language); });
}

bool UpdateOptionsFile(const std::string& optionsFile, const std::function<void(TIniFile&)>& change) {
  std::error_code ec;
  // The error code is not looked at here; success is judged by UpdateFile alone. An already
  // existing folder is no error.
  std::filesystem::create_directories(std::filesystem::path(optionsFile).parent_path(), ec);
  TIniFile ini(optionsFile);
  change(ini);
  return ini.UpdateFile();
}

// The folder is joined without a separator, so SettingsFolder() has to end with one; the same
// holds for SysDataFolder() below.
std::string PerdixOptionsFile() { return SettingsFolder() + "perdix/Options.ini"; }
std::string PerdixDataFolder() { return SysDataFolder() + "perdix/"; }
