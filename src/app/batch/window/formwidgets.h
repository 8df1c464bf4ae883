#pragma once
// The widgets and helpers the batch forms are built from: a radio group,
// a colour panel and an edit with its up-down; the texts of a language put
// on a form's widgets; the stored values shown in and taken from the
// widgets by their names; the forms' rules acting on the widgets; and the
// Options' window colours. Every control carries the name of its component
// (objectName), so texts, stored values and rules find it.
#include <QGroupBox>
#include <QPushButton>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/batch/window/formrules.h"
#include "app/batch/window/formtexts.h"
#include "ieimage/core/ieutils.h"

class QRadioButton;
class QSpinBox;
class TFormValues;
class TWindowServices;

// A titled group of radio buttons, one of which is chosen ("RadioGroup3").
class TRadioGroup : public QGroupBox {
  Q_OBJECT

public:
  TRadioGroup(const QString& name, const QString& title, const QStringList& items, int columns = 1,
              QWidget* parent = nullptr);
  int ItemIndex() const;  // -1 when none is chosen
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(FItems.size()); }
  QRadioButton* Item(int index) const;

signals:
  // A button was chosen by the user (index).
  void Clicked(int index);

private:
  class QButtonGroup* FButtons;
  std::vector<QRadioButton*> FItems;
};

// A panel that shows a colour; a click lets the user choose another.
class TColorPanel : public QPushButton {
  Q_OBJECT

public:
  TColorPanel(const QString& name, TWindowServices& services, QWidget* parent = nullptr);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);

signals:
  void ColorChanged();

private:
  TColor FColor = 0xFFFFFF;
};

// The edit of an up-down control named edit in values ("Edit1_Text" with
// "UpDown1_Position"), as one spin box: range and step of the up-down,
// named after the edit, the up-down's name in its property "upDown".
QSpinBox* UpDownEdit(const TFormValues& values, const std::string& edit, int step = 4, QWidget* parent = nullptr);

// A check box, label, group box (checkable when it is a step) named name;
// a page of a tab widget (whose row shows every caption whole, never
// scrolled or cut).
class QCheckBox;
class QLabel;
class QTabWidget;
QWidget* AddPage(QTabWidget* tabs, const char* name, const QString& caption);
QCheckBox* NamedCheck(const QString& name, const QString& caption, QWidget* parent = nullptr);
QLabel* NamedLabel(const QString& name, const QString& caption, QWidget* parent = nullptr);
QGroupBox* NamedGroup(const QString& name, const QString& title, bool checkable = false, QWidget* parent = nullptr);

// ---- texts

// Puts the rows of language on the named widgets under root, then the
// copies. Rows of components that are no widget (dialog titles, strings of
// the form's code) are kept as properties of root, where FormText finds
// them.
void ApplyFormTexts(QWidget* root, const TFormTexts& texts, const std::string& language);
// A form being shown: the stored language's rows when it is German or
// Russian (English keeps the texts the form has).
void ApplyStoredFormLanguage(QWidget* root, const TFormTexts& texts);
// The text a component's property shows now (design text when no language
// has set one).
std::string FormText(QWidget* root, const TFormTexts& texts, const std::string& component,
                     TFormTextKind kind = TFormTextKind::Caption, int index = -1);
QString DesignCaption(const TFormTexts& texts, const std::string& component);
// Names each control (first) as the caption shown beside it (second) reads,
// without its "&" and final colon.
void NameByCaptions(QWidget* root, const TFormTexts& texts,
                    std::initializer_list<std::pair<const char*, const char*>> captioned);
// The controls under root that show no caption of their own (spin boxes,
// edits, combo boxes, colour panels) and have no name yet read as the
// caption just before them in their row of a grid (a label, which becomes
// their buddy, a check box or a radio button), without its "&" and final
// colon. Where there is none, Qt names them by the title of the group box
// they are in. Run again after the texts changed.
void NameByNeighbours(QWidget* root);

// "Cannot read NAME" (write false) or "Cannot write NAME", a file of the
// forms' own (a list, a log, settings), in the stored interface language.
std::string FileFailureMessage(bool write, const std::string& name);

// ---- stored values

// The values shown in the widgets named by their keys ("CheckBox1_Checked"
// in the check box "CheckBox1"); keys without a widget are left alone.
void ShowFormValues(QWidget* root, const TFormValues& values);
// The widgets' state taken into values.
void TakeFormValues(QWidget* root, TFormValues& values);

// ---- rules

class TWidgetControls : public TControls {
public:
  explicit TWidgetControls(QWidget* root) : FRoot(root) {}
  bool Checked(const std::string& name) const override;
  void SetChecked(const std::string& name, bool on) override;
  void SetEnabled(const std::string& name, bool on) override;
  int ItemIndex(const std::string& name) const override;
  void SetItemIndex(const std::string& name, int index) override;

private:
  QWidget* FRoot;
};

// The control of a component under root: the widget of that name, or the
// edit whose up-down it is; nullptr when none.
QObject* FindControl(QWidget* root, const std::string& component);

// ---- colours

// The Options' window colours: the form (when given; a tool bar too) in
// "wtop", its bottom panel (when given) and the frames of the framed
// widgets (group boxes, lists, lines) in "wbottom". The colours are read
// from the settings for a form's first paint and again only after
// WindowColoursStored: a form painted before keeps its colours until then.
void PaintFormColours(QWidget* form, QWidget* bottomPanel, const std::vector<QWidget*>& framed = {});
// The Options stored new window colours: every form takes them at its next
// paint.
void WindowColoursStored();
