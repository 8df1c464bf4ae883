// The texts of the batch forms and the Options in the three languages: the
// tables, every row on its widget in each language, and back to English.
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/formatoptionsdialog.h"
#include "app/batch/window/formtexts.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/batch/window/optionsdialog.h"
#include "app/batch/window/outputpanel.h"
#include "app/batch/window/renamedialog.h"
#include "app/batch/window/runform.h"
#include "app/mainwindow/languages.h"
#include "batchwindow_fixture.h"

namespace formtexts_test {

namespace {

struct TFormCase {
  const char* Name;
  const TFormTexts& (*Texts)();
  size_t Rows;
};

// The row counts the forms' text procedures set (the run form's with the
// thirteen message strings of its Russian procedure, the Options form's with
// the labels of its two window colours, the output panel's with the name its
// preview picture reads as).
const TFormCase kForms[] = {
    {"Form19", InputListTexts, 20},      {"Form11", OutputPanelTexts, 24 + 1},      {"Form12", RunFormTexts, 8 + 13},
    {"Form28", RenameSettingsTexts, 13}, {"Form13", AdvancedOptionsTexts, 187},  {"Form7", FormatOptionsTexts, 80},
    {"Form2", OptionsFormTexts, 83 + 2},
};

class FormTexts : public BatchWindowTest {
protected:
  // A form of the case, built as the program builds it.
  std::unique_ptr<QWidget> Make(const std::string& name) {
    if (name == "Form19") return std::make_unique<TInputListPanel>(nullptr, Services);
    if (name == "Form11") {
      Advanced = std::make_unique<TAdvancedOptionsDialog>(nullptr, Services);
      return std::make_unique<TOutputPanel>(nullptr, *Advanced, Services);
    }
    if (name == "Form12") return std::make_unique<TRunForm>(nullptr, TBatchSettings{}, std::vector<std::string>{}, Messages, Services);
    if (name == "Form28") return std::make_unique<TRenameDialog>(nullptr, Services);
    if (name == "Form13") return std::make_unique<TAdvancedOptionsDialog>(nullptr, Services);
    if (name == "Form7") return std::make_unique<TFormatOptionsDialog>(nullptr, Services);
    return std::make_unique<TOptionsDialog>(nullptr, Services);
  }
  std::unique_ptr<TAdvancedOptionsDialog> Advanced;
  TMessageStrings Messages;
};

bool IsCopied(const TFormTexts& texts, const TFormText& row) {
  for (const TFormTextCopy& c : texts.Copies)
    if (c.Component == row.Component && c.Kind == row.Kind && c.Index == row.Index) return true;
  return false;
}

TEST_F(FormTexts, EveryTableHasItsRowsInThreeLanguages) {
  for (const TFormCase& form : kForms) {
    const TFormTexts& texts = form.Texts();
    EXPECT_EQ(texts.Rows.size(), form.Rows) << form.Name;
    for (const TFormText& row : texts.Rows) {
      EXPECT_FALSE(row.English.empty()) << form.Name << " " << row.Component;
      if (row.HasGerman) {
        EXPECT_FALSE(row.German.empty()) << form.Name << " " << row.Component;
      }
      EXPECT_TRUE(row.HasRussian) << form.Name << " " << row.Component;
      EXPECT_FALSE(row.Russian.empty()) << form.Name << " " << row.Component;
    }
  }
}

// Each form shows its design texts, then every row of German, Russian and
// English; after English every row reads English again.
TEST_F(FormTexts, EveryRowOnItsWidgetInEachLanguageAndBack) {
  for (const TFormCase& form : kForms) {
    const TFormTexts& texts = form.Texts();
    std::unique_ptr<QWidget> widget = Make(form.Name);
    for (const TFormText& row : texts.Rows) {
      if (row.Kind == TFormTextKind::Caption || row.Kind == TFormTextKind::Hint || row.Kind == TFormTextKind::Item ||
          row.Kind == TFormTextKind::Column) {
        EXPECT_NE(FindControl(widget.get(), row.Component), nullptr) << form.Name << " has no " << row.Component;
      }
      if (row.Kind != TFormTextKind::Text && row.Kind != TFormTextKind::Title && row.Kind != TFormTextKind::FolderLabel) {
        EXPECT_EQ(FormText(widget.get(), texts, row.Component, row.Kind, row.Index),
                  texts.DesignText(row.Component, row.Kind, row.Index))
            << form.Name << " design " << row.Component << " " << row.Index;
      }
    }
    for (const char* language : {LangGerman, LangRussian, LangEnglish}) {
      ApplyFormTexts(widget.get(), texts, language);
      for (const TFormText& row : texts.Rows) {
        if (IsCopied(texts, row) || !row.In(language)) continue;
        EXPECT_EQ(FormText(widget.get(), texts, row.Component, row.Kind, row.Index), *row.In(language))
            << form.Name << " " << language << " " << row.Component << " " << row.Index;
      }
      for (const TFormTextCopy& copy : texts.Copies)
        EXPECT_EQ(FormText(widget.get(), texts, copy.Component, copy.Kind, copy.Index),
                  FormText(widget.get(), texts, copy.From, copy.FromKind, copy.FromIndex))
            << form.Name << " " << language << " copy " << copy.Component;
    }
  }
}

// The forms with tabs show every tab's caption whole in each language: no
// scroll arrows, no caption cut short, the row of tabs inside the form.
TEST_F(FormTexts, EveryTabCaptionReadsWholeInEachLanguage) {
  for (const TFormCase& form : kForms) {
    std::unique_ptr<QWidget> widget = Make(form.Name);
    if (widget->findChildren<QTabWidget*>().isEmpty()) continue;
    for (const char* language : {LangGerman, LangRussian, LangEnglish}) {
      SCOPED_TRACE(std::string(form.Name) + " " + language);
      ApplyFormTexts(widget.get(), form.Texts(), language);
      widget->show();
      QApplication::processEvents();
      EXPECT_LE(widget->width(), 1024);  // and a form that still fits a small screen
      for (QTabWidget* tabs : widget->findChildren<QTabWidget*>()) {
        // Tabs on a page of other tabs: that page shown.
        for (QWidget* w = tabs; w != widget.get(); w = w->parentWidget())
          if (auto* outer = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
              outer && outer->indexOf(w) >= 0)
            outer->setCurrentWidget(w);
        QApplication::processEvents();
        QTabBar* bar = tabs->tabBar();
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
          EXPECT_FALSE(arrow->isVisible()) << tabs->objectName().toStdString() << " scrolls its tabs";
        for (int i = 0; i < tabs->count(); ++i) {
          if (!tabs->isTabVisible(i)) continue;
          const QRect tab = bar->tabRect(i);
          const QString caption = tabs->tabText(i);
          EXPECT_LE(tab.right(), bar->width() - 1) << caption.toStdString() << " lies past the row's end";
          EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(caption)) << caption.toStdString() << " is cut";
        }
        EXPECT_LE(tabs->mapTo(widget.get(), QPoint(bar->width(), 0)).x(), widget->width());
      }
    }
  }
}

TEST_F(FormTexts, RowsThatDifferInKind) {
  const TFormTexts& format = FormatOptionsTexts();
  EXPECT_EQ(format.Text("RadioGroup11", LangGerman, TFormTextKind::Item, 0), "KEINE");
  EXPECT_EQ(format.Text("RadioGroup11", LangGerman, TFormTextKind::Item, 9), "MAX");
  EXPECT_EQ(format.Text("RadioGroup14", LangRussian, TFormTextKind::Item, 3), "24 бита (16M цветов)");
  EXPECT_EQ(format.DesignText("RadioGroup14", TFormTextKind::Item, 3), "24bit (16M colors)");
  EXPECT_EQ(format.Text("ICO_colors", LangGerman, TFormTextKind::Item, 1), "8 Bit (256 Farben)");

  const TFormTexts& options = OptionsFormTexts();
  EXPECT_EQ(options.DesignText("XPGroupBox1"), "Colors");
  EXPECT_EQ(options.Text("XPGroupBox1", LangEnglish), "Background color");
  EXPECT_EQ(options.Text("CheckBox10", LangEnglish), "&Flat scrollbars");  // the open dialog's
  EXPECT_EQ(options.Text("Splash", LangGerman), "Load splash image on startup");
  EXPECT_EQ(options.Text("Label9", LangRussian), "Ширина:");

  const TFormTexts& advanced = AdvancedOptionsTexts();
  EXPECT_EQ(advanced.Text("Q15", LangEnglish), "Kaleydoscope");
  EXPECT_EQ(advanced.Text("QAddMask", LangGerman), "Mask");
  EXPECT_EQ(advanced.Text("TabSheet7", LangGerman), "Add Mask");
  EXPECT_EQ(advanced.Text("Label34", LangRussian), advanced.Text("Label8", LangRussian));
  const std::string help = advanced.Text("WatermarkVariablesHelp", LangGerman, TFormTextKind::Text);
  EXPECT_EQ(help.substr(0, help.find('\n')), "Verfügbare Variablen:");
  EXPECT_NE(help.find("\n\n%1 - EXIF Beschreibung"), std::string::npos);

  const std::string rename = RenameSettingsTexts().Text("Label3", LangEnglish);
  EXPECT_EQ(std::count(rename.begin(), rename.end(), '\n'), 4);  // five lines
  for (const char* language : {LangGerman, LangRussian}) {
    const std::string text = RenameSettingsTexts().Text("Label3", language);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << language;  // four lines
  }
  // German sets only the caption's message string of the run.
  for (const TFormText& row : RunFormTexts().Rows)
    if (row.Kind == TFormTextKind::Text) {
      EXPECT_EQ(row.HasGerman, row.Component == "MsgConvertingImage") << row.Component;
    }
}

TEST_F(FormTexts, AFormShownTakesTheStoredLanguage) {
  SetLanguage(LangRussian);
  TFormatOptionsDialog dialog(nullptr, Services);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Параметры формата");
  EXPECT_EQ(FormText(&dialog, FormatOptionsTexts(), "RadioGroup12"), "Цвета");  // a copy of RadioGroup4
  dialog.close();
  SetLanguage(LangEnglish);
  TFormatOptionsDialog fresh(nullptr, Services);
  fresh.show();
  EXPECT_EQ(fresh.windowTitle().toStdString(), "Output format options");

  SetLanguage("German");  // the menu's caption is no language value
  TRenameDialog rename(nullptr, Services);
  rename.show();
  EXPECT_EQ(rename.windowTitle().toStdString(), "Rename settings");
}

}  // namespace

}  // namespace formtexts_test
