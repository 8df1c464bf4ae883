/*
 * Writes translated texts onto live Qt objects and remembers each one beside the object. Setting
 * and reading both look the object up by name and agree on one dynamic property per kind of text,
 * so a copied text comes from what was stored, not from what the widget shows. One-off dialogs
 * take the same path through ApplyTextRows.
 */
#include "app/mainwindow/widgets/languageapplier.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

namespace {

// The main form sets "morvaneText_caption" directly on its menus, labels and actions, so that
// literal must stay the same in both places.
const char* PropertyName(TTextProperty property) {
  switch (property) {
    case TTextProperty::Caption: return "morvaneText_caption";
    case TTextProperty::Hint: return "morvaneText_hint";
    case TTextProperty::Title: return "morvaneText_title";
    case TTextProperty::Text: return "morvaneText_text";
    case TTextProperty::ChevronHint: return "morvaneText_chevron";
  }
  return "morvaneText";
}

// findChild searches only descendants, so the root's own name is compared first.
QObject* FindComponent(QObject* root, const std::string& component) {
  const QString name = QString::fromStdString(component);
  if (root->objectName() == name) return root;
  return root->findChild<QObject*>(name);
}

// "Open|Opens a file" has its bar at 4: left(4) gives "Open", mid(5) "Opens a file". Without a bar
// both tips get the whole text.
void SetHint(QObject* object, const QString& hint) {
  const int bar = hint.indexOf('|');
  const QString shortHint = bar < 0 ? hint : hint.left(bar);
  const QString longHint = bar < 0 ? hint : hint.mid(bar + 1);
  if (auto* action = qobject_cast<QAction*>(object)) {
    action->setToolTip(shortHint);
    action->setStatusTip(longHint);
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    widget->setToolTip(shortHint);
    widget->setStatusTip(longHint);
  }
}

}  // namespace

bool SetComponentText(QObject* root, const std::string& component, TTextProperty property, const std::string& text) {
  QObject* object = FindComponent(root, component);
  if (!object) return false;
  const QString value = QString::fromStdString(text);
  switch (property) {
    // Menus, labels, buttons and group boxes are widgets too, so the plain QWidget case must come
    // last or they would get a window title instead.
    case TTextProperty::Caption:
      if (auto* menu = qobject_cast<QMenu*>(object)) menu->setTitle(value);
      else if (auto* action = qobject_cast<QAction*>(object)) action->setText(value);
      else if (auto* label = qobject_cast<QLabel*>(object)) label->setText(value);
      else if (auto* button = qobject_cast<QAbstractButton*>(object)) button->setText(value);
      else if (auto* group = qobject_cast<QGroupBox*>(object)) group->setTitle(value);
      else if (auto* widget = qobject_cast<QWidget*>(object)) widget->setWindowTitle(value);
      break;
    case TTextProperty::Hint: SetHint(object, value); break;
    case TTextProperty::ChevronHint:
      if (auto* toolbar = qobject_cast<QToolBar*>(object)) {
        const int bar = value.indexOf('|');
        for (QToolButton* button : toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
          if (button->objectName() == "qt_toolbar_ext_button") button->setToolTip(bar < 0 ? value : value.left(bar));
      }
      break;
    case TTextProperty::Title:
      if (auto* widget = qobject_cast<QWidget*>(object)) widget->setWindowTitle(value);
      break;
    case TTextProperty::Text: break;
  }
  // Kept whole, bar included, even when no branch above matched the object's type; the result is
  // still true, so ApplyTextRows does not pass the row to its fallback.
  object->setProperty(PropertyName(property), value);
  return true;
}

// Empty both for an unknown object and for one without a stored text.
std::string ComponentText(QObject* root, const std::string& component, TTextProperty property) {
  QObject* object = FindComponent(root, component);
  if (!object) return {};
  return object->property(PropertyName(property)).toString().toStdString();
}

void ApplyStoredLanguage(QObject* dialog, const std::vector<TTextRow>& rows) {
  const std::string language = ReadUiLanguage();
  if (language != LangGerman && language != LangRussian) return;
  // No copies are made, and rows naming no object in the dialog are dropped.
  ApplyTextRows(dialog, rows, {}, language, [](const std::string&, TTextProperty, const std::string&) {});
}
