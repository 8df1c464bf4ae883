#pragma once
// Puts the texts of a language on the widgets and actions of a form, found
// by their objectName: captions become texts (menus their titles), hints
// "short|long" become tool tip and status tip, a toolbar's chevron hint the
// tool tip of its extension button. The text as the table gives it is kept
// in the object's property "morvaneText_<property>" so that it reads back
// exactly (TextOf).
#include <QObject>
#include <string>

#include "app/mainwindow/languages.h"

// Sets one property of the named object under root; false when there is no
// such object.
bool SetComponentText(QObject* root, const std::string& component, TTextProperty property, const std::string& text);
// The text last set (or the design text given to the object).
std::string ComponentText(QObject* root, const std::string& component, TTextProperty property);

// Every row of rows in language, then the copies; rows for components that
// are not widgets or actions (titles, private strings) go to other.
template <class Other>
void ApplyTextRows(QObject* root, const std::vector<TTextRow>& rows, const std::vector<TTextCopy>& copies,
                   const std::string& language, Other&& other) {
  for (const TTextRow& row : rows) {
    const std::string* text = row.In(language);
    if (!text) return;
    if (!SetComponentText(root, row.Component, row.Property, *text)) other(row.Component, row.Property, *text);
  }
  for (const TTextCopy& copy : copies)
    SetComponentText(root, copy.Component, copy.Property, ComponentText(root, copy.FromComponent, copy.FromProperty));
}

// A dialog made for one use, when shown: the stored language's rows
// (German and Russian; English keeps the design texts).
void ApplyStoredLanguage(QObject* dialog, const std::vector<TTextRow>& rows);
