/*
 * Connects the text tables and the stored form values with live Qt widgets, which are looked up by
 * object name. Texts go to the widget that shows them or, when there is none, into a property of
 * the root, so that they can be read back the same way. Stored values travel in both directions by
 * keys such as "CheckBox1_Checked", whose last part selects the widget property to set or read.
 * The rest builds the small controls the forms share, gives uncaptioned controls accessible names
 * from the captions beside them, and repaints forms when the stored window colours have changed.
 */
#include "app/batch/window/formwidgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVariant>
#include <optional>

#include "app/batch/window/optionssettings.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/languages.h"
#include "platform/formstorage.h"

namespace {

// TColor holds red in its lowest byte and blue in the third, the reverse of the usual RGB order:
// 0x336699 gives red 0x99, green 0x66, blue 0x33, which is "#996633".
QColor QtColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The tab widget that shows page, nullptr when it is no tab page.
QTabWidget* TabOf(QWidget* page) {
  // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
  // grandparent. The indexOf test then rules out other widgets that happen to sit at that depth.
  QWidget* stack = page->parentWidget();
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// Builds keys such as "formText:Button1:0:-1" for the caption of Button1. Kind and index are part
// of it, so that a title, a hint and single items of one component do not overwrite each other.
QByteArray PropertyKey(const std::string& component, TFormTextKind kind, int index) {
  return QByteArray("formText:") + component.c_str() + ':' + QByteArray::number(static_cast<int>(kind)) + ':' +
         QByteArray::number(index);
}

// Sets the text on the widget that shows it; false when no widget does.
bool SetWidgetText(QWidget* root, const std::string& component, TFormTextKind kind, int index, const QString& text) {
  // The object may be a QAction, which is no widget; then widget is nullptr and the branches below
  // have to allow for it.
  QObject* object = FindControl(root, component);
  if (!object) return false;
  auto* widget = qobject_cast<QWidget*>(object);
  switch (kind) {
    // The order decides between several fits: a root that is itself a group box gets its title
    // set, not its window title. A tab page shows nothing of its own, so its caption goes to its
    // tab.
    case TFormTextKind::Caption:
      if (auto* label = qobject_cast<QLabel*>(object)) label->setText(text);
      else if (auto* button = qobject_cast<QAbstractButton*>(object)) button->setText(text);
      else if (auto* group = qobject_cast<QGroupBox*>(object)) group->setTitle(text);
      else if (auto* action = qobject_cast<QAction*>(object)) action->setText(text);
      else if (widget && widget == root) widget->setWindowTitle(text);
      else if (QTabWidget* tabs = widget ? TabOf(widget) : nullptr) tabs->setTabText(tabs->indexOf(widget), text);
      else return false;
      return true;
    // Widgets get the hint as status tip as well; WidgetText reads the tool tip back.
    case TFormTextKind::Hint:
      if (auto* action = qobject_cast<QAction*>(object)) action->setToolTip(text);
      else if (widget) widget->setToolTip(text), widget->setStatusTip(text);
      else return false;
      return true;
    // An index at or past the count gives false, and SetText then keeps the text on the root
    // instead of losing it. Rows of this kind need an index of 0 or more.
    case TFormTextKind::Item:
      if (auto* group = qobject_cast<TRadioGroup*>(object); group && index < group->Count())
        group->Item(index)->setText(text);
      else if (auto* combo = qobject_cast<QComboBox*>(object); combo && index < combo->count())
        combo->setItemText(index, text);
      else return false;
      return true;
    case TFormTextKind::Column:
      // The model's own answer is passed on, so a header it refuses to change also ends up as a
      // property of the root.
      if (auto* view = qobject_cast<QAbstractItemView*>(object); view && view->model())
        return view->model()->setHeaderData(index, Qt::Horizontal, text);
      return false;
    // Titles, folder labels and named texts belong to dialogs or code, not to a widget on the
    // form.
    default: return false;
  }
}

// The text a widget shows, nullopt when no widget shows it.
std::optional<QString> WidgetText(QWidget* root, const std::string& component, TFormTextKind kind, int index) {
  QObject* object = FindControl(root, component);
  // qobject_cast of nullptr gives nullptr, so the cast may stand before the check.
  auto* widget = qobject_cast<QWidget*>(object);
  if (!object) return std::nullopt;
  // These branches must test in the same order as SetWidgetText. Otherwise a text could be written
  // to one place and read from another.
  switch (kind) {
    case TFormTextKind::Caption:
      if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
      if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
      if (auto* action = qobject_cast<QAction*>(object)) return action->text();
      if (widget && widget == root) return widget->windowTitle();
      if (QTabWidget* tabs = widget ? TabOf(widget) : nullptr) return tabs->tabText(tabs->indexOf(widget));
      return std::nullopt;
    case TFormTextKind::Hint:
      if (auto* action = qobject_cast<QAction*>(object)) return action->toolTip();
      if (widget) return widget->toolTip();
      return std::nullopt;
    case TFormTextKind::Item:
      if (auto* group = qobject_cast<TRadioGroup*>(object); group && index < group->Count())
        return group->Item(index)->text();
      if (auto* combo = qobject_cast<QComboBox*>(object); combo && index < combo->count())
        return combo->itemText(index);
      return std::nullopt;
    case TFormTextKind::Column:
      if (auto* view = qobject_cast<QAbstractItemView*>(object); view && view->model())
        return view->model()->headerData(index, Qt::Horizontal).toString();
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Either the widget or the root's property receives the text; FormText looks in both.
void SetText(QWidget* root, const std::string& component, TFormTextKind kind, int index, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (!SetWidgetText(root, component, kind, index, value)) root->setProperty(PropertyKey(component, kind, index), value);
}

// "Comp_Property" split at the last "_".
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  // The last "_" is used because a component name may contain one: "my_box_Text" gives "my_box"
  // and "Text". Without any "_", rfind gives npos, npos + 1 wraps to 0, and both halves are the
  // whole key.
  const size_t bar = key.rfind('_');
  return {key.substr(0, bar), key.substr(bar + 1)};
}

QString JoinLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  return list.join('\n');
}

// The check state of a checkable button, group box or action; nullopt for
// anything else.
std::optional<bool> CheckedOf(QObject* object) {
  // The isCheckable tests matter: a plain push button reports false for isChecked, and
  // TakeFormValues would store that as if it were a choice.
  if (auto* button = qobject_cast<QAbstractButton*>(object); button && button->isCheckable()) return button->isChecked();
  if (auto* group = qobject_cast<QGroupBox*>(object); group && group->isCheckable()) return group->isChecked();
  if (auto* action = qobject_cast<QAction*>(object); action && action->isCheckable()) return action->isChecked();
  return std::nullopt;
}

// A null object passes through the casts and changes nothing, which the TWidgetControls setters
// rely on for names a form does not have.
void SetCheckedOf(QObject* object, bool on) {
  if (auto* button = qobject_cast<QAbstractButton*>(object)) button->setChecked(on);
  else if (auto* group = qobject_cast<QGroupBox*>(object)) group->setChecked(on);
  else if (auto* action = qobject_cast<QAction*>(object)) action->setChecked(on);
}

std::optional<bool> EnabledOf(QObject* object) {
  if (auto* action = qobject_cast<QAction*>(object)) return action->isEnabled();
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget->isEnabled();
  return std::nullopt;
}

void SetEnabledOf(QObject* object, bool on) {
  if (auto* action = qobject_cast<QAction*>(object)) action->setEnabled(on);
  else if (auto* widget = qobject_cast<QWidget*>(object)) widget->setEnabled(on);
}

// The chosen item of a combo box or radio group; nullopt for anything else.
std::optional<int> ItemIndexOf(QObject* object) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) return combo->currentIndex();
  if (auto* group = qobject_cast<TRadioGroup*>(object)) return group->ItemIndex();
  return std::nullopt;
}

void SetItemIndexOf(QObject* object, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) combo->setCurrentIndex(index);
  else if (auto* group = qobject_cast<TRadioGroup*>(object)) group->SetItemIndex(index);
}

// An empty text gives no lines at all, whereas split would return one empty line. Blank lines
// inside are kept: "a\n\nb" gives three.
std::vector<std::string> SplitLines(const QString& text) {
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  return lines;
}

}  // namespace

// ---- widgets

TRadioGroup::TRadioGroup(const QString& name, const QString& title, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(title, parent) {
  setObjectName(name);
  auto* grid = new QGridLayout(this);
  auto* buttons = FButtons = new QButtonGroup(this);
  // Rounds up, so that five items in two columns take (5 + 2 - 1) / 2 = 3 rows. std::max keeps a
  // column count of 0 from dividing by zero.
  const int rows = (static_cast<int>(items.size()) + columns - 1) / std::max(columns, 1);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    item->setObjectName(name + "_item" + QString::number(i));
    // The button's id is its index in FItems, so the id that idClicked carries can be used with
    // Item and SetItemIndex.
    buttons->addButton(item, i);
    // Fills column by column: with 3 rows, item 3 goes to row 0, column 1. One item with 0 columns
    // gives 0 rows, and the tests on rows then avoid a division by zero.
    grid->addWidget(item, rows ? i % rows : i, rows ? i / rows : 0);
    FItems.push_back(item);
  }
  // idClicked follows clicks, not setChecked, so SetItemIndex does not trigger Clicked.
  connect(buttons, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    FItems[index]->setChecked(true);
    return;
  }
  // An index out of range clears the choice. An exclusive group refuses to uncheck its chosen
  // button, so exclusivity is lifted for the loop and must be restored afterwards, or several
  // items could be chosen together.
  FButtons->setExclusive(false);
  for (QRadioButton* item : FItems) item->setChecked(false);
  FButtons->setExclusive(true);
}

// Callers that pass an index they have not tested against Count must be ready for nullptr.
QRadioButton* TRadioGroup::Item(int index) const { return index >= 0 && index < Count() ? FItems[index] : nullptr; }

TColorPanel::TColorPanel(const QString& name, TWindowServices& services, QWidget* parent) : QPushButton(parent) {
  setObjectName(name);
  setMinimumSize(48, 20);
  SetColor(0xFFFFFF);
  // services is captured by reference and has to outlive the panel.
  connect(this, &QPushButton::clicked, this, [this, &services] {
    // An empty result leaves the colour alone. ColorChanged is emitted here and not in SetColor,
    // so showing stored values does not look like a choice of the user.
    if (const auto chosen = services.ChooseColor(this, FColor)) {
      SetColor(*chosen);
      emit ColorChanged();
    }
  });
}

void TColorPanel::SetColor(TColor color) {
  // The top byte is dropped, so Color gives a plain three-byte value. The description carries the
  // colour as text for screen readers: 0xFF0000 is blue here and reads "#0000ff".
  FColor = color & 0xFFFFFF;
  setStyleSheet("background-color: " + QtColor(FColor).name() + ";");
  setAccessibleDescription(QtColor(FColor).name());
}

QSpinBox* UpDownEdit(const TFormValues& values, const std::string& edit, int step, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromStdString(edit));
  spin->setGroupSeparatorShown(false);
  spin->setSingleStep(step);
  // A spin box starts with the range 0 to 99, which would clamp larger values. This wide range
  // holds for edits without a tie.
  spin->setRange(-32768, 32767);
  for (const TUpDownTie& tie : values.Ties())
    if (tie.Edit == edit + "_Text") {
      // Setting the range also moves the current value into it, so with a minimum of 1 the box
      // starts at 1.
      spin->setRange(tie.Min, tie.Max);
      // The up-down has no widget of its own. Its name is noted here, so that FindControl leads a
      // key like "UpDown1_Position" to this spin box.
      spin->setProperty("upDown", QString::fromStdString(SplitKey(tie.UpDown).first));
    }
  return spin;
}

QWidget* AddPage(QTabWidget* tabs, const char* name, const QString& caption) {
  // Every caption whole in the row of tabs: the form grows to hold them.
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideNone);
  // Made without a parent because addTab takes ownership. The object name lets FindControl find
  // the page, and a caption row for that name sets the tab's text.
  auto* page = new QWidget;
  page->setObjectName(name);
  tabs->addTab(page, caption);
  return page;
}

QCheckBox* NamedCheck(const QString& name, const QString& caption, QWidget* parent) {
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(name);
  return check;
}

QLabel* NamedLabel(const QString& name, const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

QGroupBox* NamedGroup(const QString& name, const QString& title, bool checkable, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  group->setCheckable(checkable);
  // Qt checks a group box when it becomes checkable, so it has to be unchecked explicitly. Its
  // children are disabled until it is checked.
  if (checkable) group->setChecked(false);
  return group;
}

// The root is compared first because findChild looks at descendants alone. Searching for QObject
// and not QWidget finds actions too. The spin boxes come last, so a real object with the up-down's
// name takes precedence.
QObject* FindControl(QWidget* root, const std::string& component) {
  const QString name = QString::fromStdString(component);
  if (root->objectName() == name) return root;
  if (QObject* found = root->findChild<QObject*>(name)) return found;
  for (QSpinBox* spin : root->findChildren<QSpinBox*>())
    if (spin->property("upDown").toString() == name) return spin;
  return nullptr;
}

// ---- texts

void ApplyFormTexts(QWidget* root, const TFormTexts& texts, const std::string& language) {
  // Rows without a text in this language keep what they show. The copies must follow the rows,
  // because each reads the text its source shows at that moment; run first, they would pass on the
  // previous language. Naming comes last, as it is built from the finished label texts.
  for (const TFormText& row : texts.Rows)
    if (const std::string* text = row.In(language)) SetText(root, row.Component, row.Kind, row.Index, *text);
  for (const TFormTextCopy& copy : texts.Copies)
    SetText(root, copy.Component, copy.Kind, copy.Index, FormText(root, texts, copy.From, copy.FromKind, copy.FromIndex));
  NameByNeighbours(root);
}

// For English or an unknown language nothing runs, NameByNeighbours included, and the form keeps
// the texts it was built with.
void ApplyStoredFormLanguage(QWidget* root, const TFormTexts& texts) {
  const std::string language = ReadUiLanguage();
  if (language == LangGerman || language == LangRussian) ApplyFormTexts(root, texts, language);
}

std::string FormText(QWidget* root, const TFormTexts& texts, const std::string& component, TFormTextKind kind,
                     int index) {
  if (const auto shown = WidgetText(root, component, kind, index)) return shown->toStdString();
  // An invalid variant means no text was ever kept. A kept empty text is valid and is returned as
  // it is, without falling back to the design text.
  const QVariant kept = root->property(PropertyKey(component, kind, index));
  return kept.isValid() ? kept.toString().toStdString() : texts.DesignText(component, kind, index);
}

QString DesignCaption(const TFormTexts& texts, const std::string& component) {
  return QString::fromStdString(texts.DesignText(component));
}

namespace {

// A caption as a name: without its "&" and final colon.
QString CaptionName(QString caption) {
  // Removes each "&", trims, and then cuts one colon, so "&Width: " becomes "Width". Trimming
  // first lets a colon followed by a space be found.
  caption = caption.remove('&').trimmed();
  if (caption.endsWith(':')) caption.chop(1);
  return caption;
}

// The label whose buddy control is, nullptr when none.
QLabel* BuddyLabel(QWidget* control) {
  // Searches the control's siblings, not labels in other containers.
  QWidget* parent = control->parentWidget();
  if (parent)
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (label->buddy() == control) return label;
  return nullptr;
}

// A control that shows no caption of its own.
bool Uncaptioned(QWidget* w) {
  return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<TColorPanel*>(w);
}

// Marks the names NameByNeighbours gave, so that it can tell them from names set by others and
// renew them.
constexpr const char* kNamedByNeighbour = "morvaneNamedByNeighbour";

}  // namespace

// For controls whose caption is not in the cell to their left. The caption is read as now shown,
// so this has to run again after a language change. A control that NameByNeighbours has already
// marked can be renamed by its next pass; one named here first is left alone.
void NameByCaptions(QWidget* root, const TFormTexts& texts,
                    std::initializer_list<std::pair<const char*, const char*>> captioned) {
  for (auto [control, caption] : captioned)
    if (auto* widget = root->findChild<QWidget*>(control))
      widget->setAccessibleName(CaptionName(QString::fromStdString(FormText(root, texts, caption))));
}

void NameByNeighbours(QWidget* root) {
  for (QGridLayout* grid : root->findChildren<QGridLayout*>()) {
    for (int i = 0; i < grid->count(); ++i) {
      // nullptr for spacers and nested layouts; nested grids get their own turn in the outer loop.
      QWidget* control = grid->itemAt(i)->widget();
      if (!control || !Uncaptioned(control)) continue;
      // Names given otherwise (a label of its own, NameByCaptions, the form's) stay.
      if (!control->property(kNamedByNeighbour).toBool() && (!control->accessibleName().isEmpty() || BuddyLabel(control)))
        continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(i, &row, &column, &rows, &columns);
      // Takes the cell directly to the left: a label "Width:" in column 0 names the spin box in
      // column 1 "Width". A control in column 0 has no such cell.
      QLayoutItem* before = column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
      QWidget* caption = before ? before->widget() : nullptr;
      QString name;
      // A label that already belongs to another control is passed over, or its mnemonic would move
      // away from that control.
      if (auto* label = qobject_cast<QLabel*>(caption); label && (!label->buddy() || label->buddy() == control)) {
        label->setBuddy(control);  // its mnemonic goes to the control
        name = label->text();
      } else if (auto* button = qobject_cast<QAbstractButton*>(caption)) {
        // A check box or radio button in front of a field serves as its caption.
        name = button->text();
      }
      if (name.isEmpty()) continue;
      control->setAccessibleName(CaptionName(name));
      // Without the mark, the next pass would find a name and a buddy label, take both as given by
      // the form, and keep the name in the old language.
      control->setProperty(kNamedByNeighbour, true);
    }
  }
}

std::string FileFailureMessage(bool write, const std::string& name) {
  // These rows have no index column, unlike those ParseFormTexts reads. The space at the end of
  // each text separates it from the file name and must stay.
  static const char* const kFileFailureRows = R"(
MsgCannotRead|x|Cannot read |Datei nicht lesbar: |Не удаётся прочитать файл 
MsgCannotWrite|x|Cannot write |Datei nicht schreibbar: |Не удаётся записать файл 
)";
  return TableText(kFileFailureRows, write ? "MsgCannotWrite" : "MsgCannotRead", ReadUiLanguage()) + name;
}

// ---- stored values

void ShowFormValues(QWidget* root, const TFormValues& values) {
  // Values are set in the order of the list, and a changed widget emits its signals at once, so
  // connected handlers can run before later values are in place. Keys without a control on this
  // form are skipped.
  for (const TFormProperty& p : values.Properties()) {
    const auto [component, property] = SplitKey(p.Key);
    QObject* object = FindControl(root, component);
    if (!object) continue;
    if (property == "Checked") {
      if (CheckedOf(object)) SetCheckedOf(object, values.Bool(p.Key));
    } else if (property == "Enabled") {
      SetEnabledOf(object, values.Bool(p.Key));
    } else if (property == "ItemIndex") {
      SetItemIndexOf(object, values.Int(p.Key));
    } else if (property == "Text") {
      const QString text = QString::fromStdString(values.Text(p.Key));
      if (auto* edit = qobject_cast<QLineEdit*>(object)) edit->setText(text);
      else if (auto* spin = qobject_cast<QSpinBox*>(object)) spin->setValue(values.IntOfText(p.Key, spin->value()));
      else if (auto* combo = qobject_cast<QComboBox*>(object)) {
        // A listed text is chosen by its index; an unlisted one can be shown by an editable combo
        // box alone, and any other keeps its current item.
        const int at = combo->findText(text);
        if (at >= 0) combo->setCurrentIndex(at);
        else if (combo->isEditable()) combo->setEditText(text);
      }
    } else if (property == "Position") {
      // The component here is the up-down's name. "_Text" of the edit and "_Position" of its
      // up-down reach the same spin box, so the later one in the list decides.
      if (auto* spin = qobject_cast<QSpinBox*>(object)) spin->setValue(values.Int(p.Key));
    } else if (property == "SelectedColor" || property == "Color") {
      if (auto* panel = qobject_cast<TColorPanel*>(object)) panel->SetColor(static_cast<TColor>(values.Int(p.Key)));
    } else if (property == "Lines") {
      if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) memo->setPlainText(JoinLines(values.Lines(p.Key)));
    } else if (property == "TabIndex") {
      if (auto* tabs = qobject_cast<QTabWidget*>(object)) tabs->setCurrentIndex(values.Int(p.Key));
    }
  }
}

// The counterpart of ShowFormValues; a property name handled in one needs the same branch in the
// other. It writes to values while walking their list, using just the keys found there. A control
// that is absent or of another type leaves the stored value as it was.
void TakeFormValues(QWidget* root, TFormValues& values) {
  for (const TFormProperty& p : values.Properties()) {
    const auto [component, property] = SplitKey(p.Key);
    QObject* object = FindControl(root, component);
    if (!object) continue;
    if (property == "Checked") {
      if (const auto checked = CheckedOf(object)) values.SetBool(p.Key, *checked);
    } else if (property == "Enabled") {
      if (const auto enabled = EnabledOf(object)) values.SetBool(p.Key, *enabled);
    } else if (property == "ItemIndex") {
      if (const auto index = ItemIndexOf(object)) values.SetInt(p.Key, *index);
    } else if (property == "Text") {
      // Only line edits are trimmed; the text of a combo box is taken as it stands. A spin box
      // gives its bare number, not its displayed text.
      if (auto* edit = qobject_cast<QLineEdit*>(object)) values.SetText(p.Key, edit->text().trimmed().toStdString());
      else if (auto* spin = qobject_cast<QSpinBox*>(object)) values.SetText(p.Key, std::to_string(spin->value()));
      else if (auto* combo = qobject_cast<QComboBox*>(object)) values.SetText(p.Key, combo->currentText().toStdString());
    } else if (property == "Position") {
      if (auto* spin = qobject_cast<QSpinBox*>(object)) values.SetInt(p.Key, spin->value());
    } else if (property == "SelectedColor" || property == "Color") {
      if (auto* panel = qobject_cast<TColorPanel*>(object)) values.SetInt(p.Key, static_cast<int32_t>(panel->Color()));
    } else if (property == "Lines") {
      if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) values.SetLines(p.Key, SplitLines(memo->toPlainText()));
    } else if (property == "TabIndex") {
      if (auto* tabs = qobject_cast<QTabWidget*>(object)) values.SetInt(p.Key, tabs->currentIndex());
    }
  }
}

// ---- rules

bool TWidgetControls::Checked(const std::string& name) const {
  // A missing control and one that cannot be checked both count as unchecked.
  return CheckedOf(FindControl(FRoot, name)).value_or(false);
}

void TWidgetControls::SetChecked(const std::string& name, bool on) { SetCheckedOf(FindControl(FRoot, name), on); }

void TWidgetControls::SetEnabled(const std::string& name, bool on) { SetEnabledOf(FindControl(FRoot, name), on); }

int TWidgetControls::ItemIndex(const std::string& name) const {
  // -1 means no choice as well as no such control.
  return ItemIndexOf(FindControl(FRoot, name)).value_or(-1);
}

void TWidgetControls::SetItemIndex(const std::string& name, int index) {
  SetItemIndexOf(FindControl(FRoot, name), index);
}

// ---- colours

namespace {

// Counts the stores of the Options' window colours; a form keeps the count
// it was painted at.
int WindowColoursGeneration = 0;
constexpr char kPaintedColours[] = "windowColoursGeneration";

}  // namespace

// Does not repaint anything itself: a form notices the new count at its next PaintFormColours.
// Call it after the colours are stored, or a form painted in between would be marked as current
// with the old ones.
void WindowColoursStored() { ++WindowColoursGeneration; }

void PaintFormColours(QWidget* form, QWidget* bottomPanel, const std::vector<QWidget*>& framed) {
  // The count is kept on the form, or on the panel when there is no form.
  QWidget* marked = form ? form : bottomPanel;
  if (!marked) return;
  const QVariant painted = marked->property(kPaintedColours);
  // isValid is needed because an unpainted widget gives an empty variant, whose toInt is 0 and
  // equals the starting count. This early return also skips framed, so widgets added to it later
  // stay unstyled until the count changes.
  if (painted.isValid() && painted.toInt() == WindowColoursGeneration) return;
  marked->setProperty(kPaintedColours, WindowColoursGeneration);
  const TWindowColours colours = StoredWindowColours();
  if (form) {
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, QtColor(colours.Top));
    // A tool bar draws its panel in the button colour.
    if (qobject_cast<QToolBar*>(form)) palette.setColor(QPalette::Button, QtColor(colours.Top));
    form->setPalette(palette);
    // A child widget does not fill its background by default, and the palette's window colour
    // would not show.
    form->setAutoFillBackground(true);
  }
  if (bottomPanel) {
    QPalette bottom = bottomPanel->palette();
    bottom.setColor(QPalette::Window, QtColor(colours.Bottom));
    bottomPanel->setPalette(bottom);
    bottomPanel->setAutoFillBackground(true);
  }
  // A group's frame of its own colour needs its title placed by the style
  // sheet too.
  const QString border = QtColor(colours.Bottom).name();
  for (QWidget* widget : framed) {
    if (!widget) continue;
    // The "#name" selector keeps the frame from spreading to the widget's children, so each framed
    // widget needs an object name.
    const QString name = "#" + widget->objectName();
    auto* group = qobject_cast<QGroupBox*>(widget);
    // Space above the frame is reserved for a title alone; an untitled group or other widget keeps
    // its frame at the edge.
    const QString room = group && !group->title().isEmpty() ? " margin-top: 1.2em; padding-top: 0.3em;" : "";
    QString sheet = name + " { border: 1px solid " + border + ";" + room + " }";
    if (group) sheet += " " + name + "::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }";
    widget->setStyleSheet(sheet);
  }
}

#include "moc_formwidgets.cpp"
