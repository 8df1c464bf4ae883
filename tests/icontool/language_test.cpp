// Language files and the language setting.
#include "icontool/language.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "icontool/frmexport.h"
#include "icontool/frmicon.h"
#include "icontool_support.h"
#include "platform/inifile.h"

namespace language_test {

namespace {

// ReplaceText fills in every occurrence of the pattern, not just the first, so both "%1" of one
// message become "5".
TEST(LanguageText, ReplaceAndSplit) {
  EXPECT_EQ(ReplaceText("Ready: %1 items (%1)", "%1", "5"), "Ready: 5 items (5)");
  // A replacement that itself contains the pattern leaves the text as it was: "a%1" holds "%1", so
  // the result is "Ready: %1" and not "Ready: a%1".
  EXPECT_EQ(ReplaceText("Ready: %1", "%1", "a%1"), "Ready: %1");
  // The separator is the two characters together. The outer parentheses keep the commas in the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(SplitText("a||b||c", "||"), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(SplitText("abc", "||"), QStringList{"abc"});
}

TEST(LanguageFile, EntriesSetPropertiesInFileOrder) {
  TestApp();
  TempDir dir;
  QWidget form;
  // The object name picks the section: [FrmIcon] is applied, and the caption under [Other] must
  // not reach Label1.
  form.setObjectName("FrmIcon");
  auto* label = new QLabel(&form);
  label->setObjectName("Label1");
  auto* combo = new QComboBox(&form);
  combo->setObjectName("Combo");
  auto* spin = new QSpinBox(&form);
  spin->setObjectName("Spin");
  spin->setRange(0, 100);
  auto* menu = new QMenu(&form);
  // The action is a child of the menu and not of the form itself, so it is found only by a search
  // through all levels.
  QAction* action = menu->addAction("x");
  action->setObjectName("PM_RemoveAll");
  // A key ends at the first "=", and the spaces around key and value are dropped: " a=b=c "
  // becomes "a=b=c".
  WriteText(dir.File("t.isl"),
            "[FrmIcon]\nCaption=Window\nLabel1.Caption = a=b=c \nCombo.Items=one||two||three\n"
            "PM_RemoveAll.Caption=Remove\nNoSuch.Caption=x\nLabel1.NoSuchProperty=1\n"
            "Spin.value=7\nSpin.maximum=x\nLabel1.Hint=never\n[Other]\nLabel1.Caption=other\n");
  // The result is true although one entry has a number that cannot be read.
  EXPECT_TRUE(ApplyLanguageFile(&form, dir.File("t.isl")));
  EXPECT_EQ(form.windowTitle(), "Window");
  EXPECT_EQ(label->text(), "a=b=c");
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), "three");
  EXPECT_EQ(action->text(), "Remove");
  // Spin.value stands after the entries for an unknown component and an unknown property, so 7
  // shows that those two are passed over and do not end the file.
  EXPECT_EQ(spin->value(), 7);
  EXPECT_EQ(label->toolTip(), "");  // the bad number ended the file
  // An empty name before the dot means the form itself, as a key with no dot does.
  WriteText(dir.File("u.isl"), "[FrmIcon]\n.Caption=Dotted\n");
  ApplyLanguageFile(&form, dir.File("u.isl"));
  EXPECT_EQ(form.windowTitle(), "Dotted");
  // A file that does not exist also gives true and leaves the earlier texts in place.
  EXPECT_TRUE(ApplyLanguageFile(&form, dir.File("missing.isl")));
  EXPECT_EQ(form.windowTitle(), "Dotted");
}

TEST(LanguageSetting, ClampedOnReadAndFiveAfterARun) {
  TestApp();
  TempDir dir;
  const std::string options = dir.File("Options.ini");
  EXPECT_EQ(LoadLanguageSetting(options), 7);
  WriteText(options, "[LANGUAGE]\nDefault=12\n");
  // A value above the range gives the upper bound, 12 becoming 7, the same number as with no file;
  // below it, -3 becomes 0.
  EXPECT_EQ(LoadLanguageSetting(options), 7);
  WriteText(options, "[LANGUAGE]\nDefault=-3\n");
  EXPECT_EQ(LoadLanguageSetting(options), 0);
  {
    // The window starts with -3 in the file. The block destroys it before the setting is read
    // back.
    TFrmIcon window(std::string(MORVANE_BIN_DIR) + "/data/perdix/Languages/", options);
    window.show();
    window.close();
  }
  EXPECT_EQ(TIniFile(options).ReadString("LANGUAGE", "Default", ""), "5");
}

// Every entry of every language file names a component of its window, and
// applying the file sets it; every message has a text.
TEST(LanguageFiles, EveryFileAppliesEveryText) {
  TestApp();
  TempDir dir;
  const std::string folder = std::string(MORVANE_BIN_DIR) + "/data/perdix/Languages/";
  TFrmIcon main(folder, dir.File("Options.ini"));
  TPerdixMessages messages;
  TFrmExport exportDialog(messages, dir.File("Options.ini"));
  for (int language = 0; language <= 5; ++language) {
    const std::string file = folder + LanguageFileName(language);
    SCOPED_TRACE(file);
    TIniFile ini(file);
    for (QWidget* form : std::initializer_list<QWidget*>{&main, &exportDialog}) {
      const auto entries = ini.ReadSectionValues(form->objectName().toStdString());
      // Without this floor an empty or misnamed section would pass, since the loop below would
      // have nothing to check.
      ASSERT_GT(entries.size(), 8u);
      ApplyLanguageFile(form, file);
      for (const auto& [key, value] : entries) {
        const size_t dot = key.find('.');
        QObject* c = dot == std::string::npos ? form : form->findChild<QObject*>(QString::fromStdString(key.substr(0, dot)));
        ASSERT_NE(c, nullptr) << key;
        const std::string property = dot == std::string::npos ? key : key.substr(dot + 1);
        const QString text = QString::fromStdString(value);
        if (property == "Items") {
          // Only the last line is compared, at its own index: for three lines that is index 2, so
          // a missing or extra line before it shows too.
          const QStringList lines = SplitText(text, "||");
          if (auto* combo = qobject_cast<QComboBox*>(c)) { EXPECT_EQ(combo->itemText(lines.size() - 1), lines.last()); }
          if (auto* list = qobject_cast<QListWidget*>(c)) { EXPECT_EQ(list->item(lines.size() - 1)->text(), lines.last()); }
        } else if (property == "Hint") {
          EXPECT_EQ(c->property("toolTip").toString(), text) << key;
        } else if (property == "AccessibleName") {
          EXPECT_EQ(c->property("accessibleName").toString(), text) << key;
        } else if (c == form) {
          EXPECT_EQ(form->windowTitle(), text);
        } else {
          EXPECT_EQ(c->property("text").toString(), text) << key;
        }
      }
    }
    messages.Load(file);
    for (const char* key : TPerdixMessages::Keys) EXPECT_FALSE(messages.Get(key).isEmpty()) << key;
  }
}

}  // namespace

}  // namespace language_test
