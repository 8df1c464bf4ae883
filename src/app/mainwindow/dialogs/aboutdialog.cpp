/*
 * Builds two small dialogs, the about box and the PostScript help, from labels and buttons made by
 * two shared helpers. Each constructor lays out the widgets with English texts and gives them
 * object names. Each show then applies the stored language from the text table before the window
 * appears. The about box also remembers that language, because its two link buttons choose their
 * addresses by it when clicked.
 */
#include "app/mainwindow/dialogs/aboutdialog.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/links.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "platform/sysinfo.h"

namespace {

// Each row holds a component name, a letter, and the English, German and Russian texts. The names
// have to match the object names set in the constructor, and the first row names the dialog
// itself, whose text is the window title.
const char* const kAboutTexts = R"(
Form10|c|About Morvane|Über Morvane|О программе...
Label2|c|Version: 7.85  (compiled Oct 29, 2013)|Version: 7.85  (Oct 29, 2013)|Версия: 7.85 (29 октября 2013)
Label13|c|Website|Website|Сайт
Label7|c|Support|Support|Поддержка
Button1|c|OK|OK|OK
)";

// Ghostscript comes from the distribution: the help names its package and
// links to no download.
const char* const kPostScriptHelpTexts = R"(
Form18|c|How to convert PostScript (PDF, PS, EPS, EPI and AI) files?|How to convert PostScript (PDF, PS, EPS, EPI and AI) files?|Как конвертировать файлы PostScript (PDF, PS, EPS, EPI и AI)?
Label1|c|To convert PostScript (PDF, EPS, PS, EPI and AI) files using Morvane, do the following|To convert PostScript (PDF, EPS, PS, EPI and AI) files using Morvane, do the following|Чтобы конвертировать файлы PostScript (PDF, EPS, PS, EPI и AI), в Morvane, проделайте следующее:
Label3|c|Step 1. Download and install GhostScript driver.|Step 1. Download and install GhostScript driver.|Шаг 1. Скачайте и установите драйвер GhostScript.
Label4|c|Step 2. Restart Morvane.|Step 2. Restart Morvane.|Шаг 2. Перезапустите Morvane.
Label6|c|GhostScript available for free at |GhostScript available for free at |GhostScript доступен здесь: 
Label8|c|the Debian package "ghostscript" (apt install ghostscript)|the Debian package "ghostscript" (apt install ghostscript)|пакет Debian «ghostscript» (apt install ghostscript)
Button1|c|OK|OK|OK
)";

// The label belongs to parent, which deletes it; the layout only places it. The text is read as
// UTF-8, and the label is returned so that a caller can go on to set alignment or text
// interaction.
QLabel* AboutLabel(QWidget* parent, QBoxLayout* layout, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  layout->addWidget(label);
  return label;
}

// Works like AboutLabel, returning the button so the caller can add a tool tip, make it the
// default or connect it.
QPushButton* AboutButton(QWidget* parent, QBoxLayout* layout, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}

}  // namespace

const std::vector<TTextRow>& TAboutDialog::Texts() { return TextRowsOf(kAboutTexts); }
const std::vector<TTextRow>& TPostScriptHelpDialog::Texts() { return TextRowsOf(kPostScriptHelpTexts); }

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form10");
  setWindowTitle("About Morvane");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  group->setObjectName("GroupBox1");
  auto* inside = new QVBoxLayout(group);
  auto* picture = new QLabel(group);
  picture->setObjectName("Image1");
  // The picture has no text of its own, so this name is what a screen reader can announce.
  picture->setAccessibleName("Morvane");
  // A missing or unreadable file gives a null pixmap: the label stays blank and the dialog still
  // opens.
  picture->setPixmap(QPixmap(QString::fromStdString(SysDataFolder() + "mvn7x.png")));
  picture->setAlignment(Qt::AlignCenter);
  inside->addWidget(picture);
  AboutLabel(group, inside, "Label2", "Version: 7.85  (compiled Oct 29, 2013)")->setAlignment(Qt::AlignCenter);
  layout->addWidget(group);
  auto* panel = new QWidget(this);
  panel->setObjectName("RzPanel1");
  auto* buttons = new QHBoxLayout(panel);
  QPushButton* website = AboutButton(panel, buttons, "Label13", "Website");
  website->setToolTip("Visit our website.");
  QPushButton* support = AboutButton(panel, buttons, "Label7", "Support");
  support->setToolTip("Visit our website.");
  // Takes up the spare width, keeping the two link buttons at the left and OK at the right.
  buttons->addStretch(1);
  QPushButton* ok = AboutButton(panel, buttons, "Button1", "OK");
  // Enter presses this button, which closes the dialog through accept.
  ok->setDefault(true);
  layout->addWidget(panel);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The opener is a replaceable member. The click handlers below read it through this at the time
  // of the click, so a function assigned later is used without connecting again.
  OpenUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
  // The address is also worked out at the click, so it follows the language set by the latest show
  // rather than the one at construction.
  connect(website, &QPushButton::clicked, this, [this] { OpenUrl(WebsiteAddress()); });
  connect(support, &QPushButton::clicked, this, [this] { OpenUrl(SupportAddress()); });
}

// The key is the button's object name, so renaming the button in the constructor does not change
// which link is looked up; the two have to be kept in step by hand.
std::string TAboutDialog::WebsiteAddress() const { return LinkAddress("Label13", FLanguage); }
std::string TAboutDialog::SupportAddress() const { return LinkAddress("Label7", FLanguage); }

// Runs at every show, so a language changed while the dialog was hidden is picked up the next
// time. The base class is called last, after texts and colours are in place.
void TAboutDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  const std::string stored = ReadUiLanguage();
  // Any stored value other than German or Russian, including an empty one, becomes English, so the
  // link lookup gets one of three known languages.
  FLanguage = stored == LangGerman || stored == LangRussian ? stored : std::string(LangEnglish);
  PaintDialogColours(this, {"GroupBox1"});
  QDialog::showEvent(event);
}

TPostScriptHelpDialog::TPostScriptHelpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form18");
  setWindowTitle("How to convert PostScript (PDF, PS, EPS, EPI and AI) files?");
  // Works on a copy of the inherited palette and changes only the window background, leaving text
  // and button colours as they were.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Makes Qt fill the widget with the palette's window colour before painting it.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  AboutLabel(this, layout, "Label1", "To convert PostScript (PDF, EPS, PS, EPI and AI) files using Morvane, do the following");
  AboutLabel(this, layout, "Label3", "Step 1. Download and install GhostScript driver.");
  AboutLabel(this, layout, "Label4", "Step 2. Restart Morvane.");
  auto* row = new QHBoxLayout();
  AboutLabel(this, row, "Label6", "GhostScript available for free at ");
  // Selectable with the mouse, so the install command can be copied instead of retyped.
  AboutLabel(this, row, "Label8", "the Debian package \"ghostscript\" (apt install ghostscript)")
      ->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addStretch(1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout();
  // The stretch before the button pushes it to the right edge.
  buttons->addStretch(1);
  QPushButton* ok = AboutButton(this, buttons, "Button1", "OK");
  ok->setDefault(true);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Only the texts are refreshed: no address here depends on the language, and the white background
// from the constructor is not repainted.
void TPostScriptHelpDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  QDialog::showEvent(event);
}

#include "moc_aboutdialog.cpp"
