// Every form's controls against its stored keys: each control that shows a
// stored value is changed, the form stores, a new form restores, and every
// value comes back; the keys that no control shows are the known few. Older
// sections (FormVersion below the form's) are not restored.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <set>

#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/formatoptionsdialog.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/optionsdialog.h"
#include "app/batch/window/optionssettings.h"
#include "app/batch/window/outputpanel.h"
#include "app/batch/window/renamedialog.h"
#include "batchwindow_fixture.h"
#include "platform/inifile.h"

namespace storedkeys_test {

namespace {

// One form: how it is made, restored, stored and read.
struct TStoredForm {
  // Also the name of the form's settings section, which the round trip test checks.
  std::string Name;
  std::function<std::unique_ptr<QWidget>(TScriptedServices&)> Make;
  // These three cast the widget down without a check, so they may only be given a widget from the
  // same entry's Make.
  std::function<void(QWidget*)> Restore;
  std::function<void(QWidget*)> Store;
  std::function<TFormValues(QWidget*)> Current;
  std::set<std::string> Unshown;  // keys no control shows (kept by the form's values)
};

// Fits any dialog that is constructed from a parent and the services and has Restore, Store and
// Current; the lambdas hide its type behind QWidget.
template <class Dialog>
TStoredForm DialogForm(const std::string& name, std::set<std::string> unshown) {
  return {name,
          [](TScriptedServices& s) { return std::make_unique<Dialog>(nullptr, s); },
          [](QWidget* w) { static_cast<Dialog*>(w)->Restore(); },
          [](QWidget* w) { static_cast<Dialog*>(w)->Store(); },
          [](QWidget* w) { return static_cast<Dialog*>(w)->Current(); },
          std::move(unshown)};
}

// The Unshown sets are compared exactly, so a key that gains a control has to leave its set and a
// new key without one has to join it.
std::vector<TStoredForm> StoredForms() {
  std::vector<TStoredForm> forms = {
      DialogForm<TRenameDialog>("rename", {}),
      DialogForm<TFormatOptionsDialog>("format_options", {"ColorDialog1_CustomColors", "ColorDialog1_Color"}),
      DialogForm<TAdvancedOptionsDialog>("advanced_options", {"ColorDialog1_CustomColors", "ColorDialog1_Color",
                                                              "OpenPictureDialog1_FileName", "TBXItem3_Checked",
                                                              "UpDown33_Position"}),
      DialogForm<TOptionsDialog>("options", {}),
  };
  // The output panel lives in the batch dialog, beside the advanced options.
  forms.push_back({"batch_bottom",
                   [](TScriptedServices& s) {
                     auto* advanced = new TAdvancedOptionsDialog(nullptr, s);
                     auto panel = std::make_unique<TOutputPanel>(nullptr, *advanced, s);
                     // The panel is given a reference to the advanced dialog, so the dialog must
                     // live longer. QObject emits destroyed from its own destructor, after the
                     // panel's has run, and only then is the dialog deleted.
                     QObject::connect(panel.get(), &QObject::destroyed, [advanced] { delete advanced; });
                     return panel;
                   },
                   [](QWidget* w) { static_cast<TOutputPanel*>(w)->Restore(); },
                   [](QWidget* w) { static_cast<TOutputPanel*>(w)->Store(); },
                   [](QWidget* w) { return static_cast<TOutputPanel*>(w)->Current(); },
                   {}});
  return forms;
}

std::pair<std::string, std::string> SplitKey(const std::string& key) {
  // The last underscore splits the key, so a component name may hold underscores itself. Without
  // any, npos + 1 wraps to 0 and both halves are the whole key.
  const size_t bar = key.rfind('_');
  return {key.substr(0, bar), key.substr(bar + 1)};
}

// Gives the control of a stored key another valid value; false when no
// control shows the key.
bool Change(QWidget* root, const std::string& key, int seed, std::set<QObject*>& changed) {
  const auto [component, property] = SplitKey(key);
  QObject* object = FindControl(root, component);
  if (!object) return false;
  auto* widget = qobject_cast<QWidget*>(object);
  // Handled before the control is noted as changed, so a control with both an Enabled key and a
  // value key gets both changed.
  if (property == "Enabled") {
    if (!widget) return false;
    widget->setEnabled(!widget->isEnabled());
    return true;
  }
  const bool first = changed.insert(object).second;
  if (property == "Checked") {
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && button->isCheckable()) {
      // A second key of the same control must not toggle it again, as that would bring the old
      // value back.
      if (first) button->setChecked(!button->isChecked());
      return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object); group && group->isCheckable()) {
      if (first) group->setChecked(!group->isChecked());
      return true;
    }
    return false;
  }
  if (!first) return true;  // an edit and its up-down: one control
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    // Wraps from the last entry to the first. The combo box needs at least one entry for the
    // modulo, and two for the value to change.
    combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
  } else if (auto* group = qobject_cast<TRadioGroup*>(object)) {
    group->SetItemIndex((group->ItemIndex() + 1) % group->Count());
  } else if (auto* spin = qobject_cast<QSpinBox*>(object)) {
    const int span = spin->maximum() - spin->minimum();
    // The result stays below the maximum, so adding 1 on a clash is in range. With a range of 0 to
    // 100 and seed 3, 111 % 100 gives 11, or 12 if the box already shows 11.
    int value = spin->minimum() + (seed * 37) % std::max(span, 1);
    if (value == spin->value()) value = value == spin->maximum() ? spin->minimum() : value + 1;
    spin->setValue(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
    edit->setText(QString::fromStdString("text of " + component));
  } else if (auto* panel = qobject_cast<TColorPanel*>(object)) {
    // The seed differs for each key, so two colour panels whose keys were mixed up would not
    // compare equal.
    panel->SetColor(static_cast<TColor>(0x102030 + seed));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) {
    memo->setPlainText("first line %w\nsecond line");
  } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
    tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
  } else {
    // A control of an unknown kind counts as not shown, so it turns up in the comparison with
    // Unshown.
    return false;
  }
  return true;
}

bool SameValue(const TFormValues& a, const TFormValues& b, const TFormProperty& p) {
  switch (p.Kind) {
    case TFormPropertyKind::Bool: return a.Bool(p.Key) == b.Bool(p.Key);
    case TFormPropertyKind::Int: return a.Int(p.Key) == b.Int(p.Key);
    case TFormPropertyKind::Text: return a.Text(p.Key) == b.Text(p.Key);
    case TFormPropertyKind::Lines: return a.Lines(p.Key) == b.Lines(p.Key);
  }
  // Reached only by a kind without a case above; it then counts as different and fails the test
  // instead of passing unnoticed.
  return false;
}

class StoredKeys : public BatchWindowTest {};

TEST_F(StoredKeys, EveryControlRoundTripsThroughTheStore) {
  for (const TStoredForm& form : StoredForms()) {
    std::unique_ptr<QWidget> first = form.Make(Services);
    const TFormValues defaults = form.Current(first.get());
    EXPECT_EQ(defaults.Section(), form.Name);
    std::set<QObject*> changed;
    std::set<std::string> unshown;
    int seed = 0;
    for (const TFormProperty& p : defaults.Properties())
      if (!Change(first.get(), p.Key, ++seed, changed)) unshown.insert(p.Key);
    EXPECT_EQ(unshown, form.Unshown) << form.Name;
    // Read after all the changes, since changing one control may affect another; this is the state
    // that has to come back.
    const TFormValues set = form.Current(first.get());
    size_t different = 0;
    for (const TFormProperty& p : set.Properties()) different += !SameValue(set, defaults, p);
    // Guards against a round trip that passes because little was changed. Keys without a control
    // may keep their defaults, so not every value is required to differ.
    EXPECT_GT(different, set.Properties().size() / 2) << form.Name;
    form.Store(first.get());
    // The fallback of -1 tells a missing version from the stored 0.
    EXPECT_EQ(ReadSettings().ReadInteger(form.Name, "FormVersion", -1), 0) << form.Name;

    // Made after Store, because a form may read its section while it is being constructed, as the
    // next test shows for the advanced options.
    std::unique_ptr<QWidget> second = form.Make(Services);
    form.Restore(second.get());
    const TFormValues reopened = form.Current(second.get());
    for (const TFormProperty& p : set.Properties())
      EXPECT_TRUE(SameValue(set, reopened, p)) << form.Name << " " << p.Key;

    if (form.Name != "advanced_options") continue;
    // A settings file the engine writes loads into the form the same way.
    ASSERT_EQ(SaveAdvancedOptionsFile(set, Dir.File("engine")), Dir.File("engine.mvn"));
    TAdvancedOptionsDialog third(nullptr, Services);
    Services.OpenName = Dir.File("engine.mvn");
    ASSERT_TRUE(third.LoadFromFile());
    const TFormValues loaded = third.Current();
    for (const TFormProperty& p : set.Properties())
      EXPECT_TRUE(SameValue(set, loaded, p)) << "engine.mvn " << p.Key;
  }
}

TEST_F(StoredKeys, AnOlderSectionIsNotRestored) {
  UpdateSettings([](TIniFile& ini) {
    ini.WriteInteger("format_options", "FormVersion", -1);
    ini.WriteString("format_options", "Edit4_Text", "33");
    ini.WriteInteger("advanced_options", "FormVersion", 0);
    ini.WriteString("advanced_options", "Edit9_Text", "_p");
  });
  // Restore is not called on either dialog, so the section is read during construction and has to
  // be written before. Version -1 is below the form's 0, so 33 is ignored and 75 stays; the
  // advanced section has version 0 and its _p is taken.
  TFormatOptionsDialog format(nullptr, Services);
  EXPECT_EQ(format.Current().Text("Edit4_Text"), "75");
  TAdvancedOptionsDialog advanced(nullptr, Services);
  EXPECT_EQ(advanced.Current().Text("Edit9_Text"), "_p");
}

// The Options hold the input formats the batch loader reads, by the same
// keys and defaults.
TEST_F(StoredKeys, TheOptionsHoldTheLoadersKeys) {
  const TFormValues options = OptionsFormSettings(), loader = InputOptionsSettings();
  EXPECT_EQ(options.Properties().size(), 73u);
  // Goes through the loader's keys only: the options may hold more, but each key of the loader
  // must be among them with an equal value.
  for (const TFormProperty& p : loader.Properties()) {
    ASSERT_TRUE(options.Has(p.Key)) << p.Key;
    EXPECT_TRUE(SameValue(options, loader, p)) << p.Key;
  }
  TFormValues defaults = OptionsFormSettings(), input = InputOptionsSettings();
  // The default functions change values after construction, so the two sets are compared a second
  // time.
  OptionsFormDefault(defaults);
  InputOptionsDefault(input);
  EXPECT_EQ(defaults.Int("PCDGroup_ItemIndex"), 3);  // "4 Base", not the design's "16 Base"
  for (const TFormProperty& p : input.Properties()) EXPECT_TRUE(SameValue(defaults, input, p)) << p.Key;
}

}  // namespace

}  // namespace storedkeys_test
