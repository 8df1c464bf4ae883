// The main window's editing commands: each runs through the editor's
// editing step (one undo point), on the image the view shares with the
// document, so that Convert writes what the window shows. Also the drawing
// colour of the edit bar, the mouse tools and the clipboard.
#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

#include "app/mainwindow/dialogs/canvasdialog.h"
#include "app/mainwindow/dialogs/histogramdialog.h"
#include "app/mainwindow/dialogs/resizedialog.h"
#include "app/mainwindow/dialogs/customselectiondialog.h"
#include "app/mainwindow/dialogs/resolutiondialog.h"
#include "app/mainwindow/dialogs/rotatedialog.h"
#include "app/mainwindow/dialogs/webcolorsdialog.h"
#include "app/mainwindow/drawcolor.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "display/ruler.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/settings.h"

namespace {

// The tools: menu item, toolbar button, mouse mode of the view.
struct TTool {
  // Menu and Button are keys into FActions. Menu is also the name kept under the "Tool" setting,
  // so renaming one makes a stored choice fall back to Rectangle1.
  const char* Menu;
  const char* Button;
  // With miNone the view does nothing by itself with the mouse; picker, Fill and Pen do their work
  // in ViewMousePress and ViewMouseMove.
  unsigned Mode;
};
const TTool kTools[] = {{"Rectangle1", "select", miSelect},       {"Circle1", "circle", miSelectCircle},
                        {"Polygon1", "polygon", miSelectPolygon}, {"Lasso1", "lasso", miSelectLasso},
                        {"Magicwand1", "magicwand", miSelectMagicWand}, {"picker1", "picker", miNone},
                        {"Fill1", "Fill", miNone},                {"scroll1", "scroll", miScroll},
                        {"pen1", "Pen", miNone}};

// Texts of the editing commands the Parts leave to us.
const char* const kEditTexts = R"(
MsgImageTooLarge|x|The image would be too large for the memory of this computer: |Das Bild wäre zu groß für den Speicher dieses Computers: |Изображение слишком велико для памяти этого компьютера: 
EffectStop|x|Stop|Stopp|Стоп
)";

// The fill tool's colour tolerance.
constexpr int kFillTolerance = 1;

// The tint and the five channel swaps of RunEditCommand, which ColorsSubmenuOpens switches on and
// off together.
const std::set<std::string> kColorItems = {"TBXItem59", "TBXItem71", "TBXItem72", "TBXItem73", "TBXItem74",
                                           "TBXItem75"};

}  // namespace

std::string TMainForm::EditText(const std::string& name) const { return TableText(kEditTexts, name); }

std::string TMainForm::TableText(const char* table, const std::string& name) const {
  // The leading :: is needed: without it the lookup stops at this two-argument member and never
  // finds the free function with the language.
  return ::TableText(table, name, FLanguage);
}

// Shows the message itself, with the size as in "40000 x 30000", so callers simply return on
// false. It must be asked before an undo point is taken or the image is touched.
bool TMainForm::SizeAllowed(int64_t width, int64_t height, int bytesPerPixel) {
  if (ImageSizeAllowed(width, height, bytesPerPixel)) return true;
  Message(EditText("MsgImageTooLarge") + std::to_string(width) + " x " + std::to_string(height));
  return false;
}

// False means only that there is no image. A reduced picture is first exchanged for the full one,
// so fetch sizes, coordinates or a selection after this call, not before.
bool TMainForm::PrepareEdit() {
  if (!FDocument.HasImage()) return false;
  if (FDocument.IsReduced()) {
    // Read before the exchange and set again after ShowDocumentImage, so that the picture does not
    // jump to another zoom under the user.
    const double zoom = ImageZoom();
    if (FDocument.EnsureFullImage()) {
      FView->DeSelect();  // it was made on the reduced picture
      ShowDocumentImage(false);
      FView->SetZoom(zoom);
    }
  }
  return true;
}

void TMainForm::ShowSizePanes() {
  const TIEBitmap& image = FDocument.Bitmap();
  FPanes[5]->setText(QString("%1 x %2").arg(image.GetWidth()).arg(image.GetHeight()));
  FPanes[5]->show();
  FPanes[7]->setText(QString::fromStdString(ZoomPaneText(ImageZoom())));
  FPanes[7]->show();
}

// Brings the window in line after a change made outside FEditor->Step, such as a cut or a fill.
// The checkerboard is set anew because the change may have added or removed the alpha channel. It
// can also be called with no image open, hence the test before the panes.
void TMainForm::EditChanged() {
  FView->Update();
  FView->SetCheckerboard(FDocument.Bitmap().HasAlphaChannel());
  if (FDocument.HasImage()) ShowSizePanes();
  FStates["Undo1"] = FEditor->UndoEnabled();
}

// The order matters: ReadToolOptions writes into FPencil, so the pencil is made first.
void TMainForm::SetupEditing() {
  FClipboard = std::make_unique<TIEQtClipboard>();
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    // Only the remembered answer is dropped here; ClipboardHasImage looks at the clipboard again
    // when it is next asked.
    FClipboardHasImage.reset();
    RefreshCommandStates();
  });
  FPencil = std::make_unique<TPencil>();
  ReadToolOptions();  // the magic wand's settings
  BuildColorBar();
  FView->SetDisplayGrid(true);
  // The chosen tool as stored.
  const std::string stored = FSettings.Text("Tool");
  // The stored name is checked first because ChooseTool, given an unknown one, would uncheck every
  // tool and leave the view's mouse mode as it was.
  bool found = false;
  for (const TTool& tool : kTools) found = found || stored == tool.Menu;
  ChooseTool(found ? stored : "Rectangle1");
  // The recent sizes under the Resize button.
  auto* sizes = new QMenu(this);
  sizes->setObjectName("ResizeMRU");
  FActions["resize2"]->setMenu(sizes);
  connect(sizes, &QMenu::aboutToShow, this, [this, sizes] {
    // The menu is rebuilt at each opening, since resizing adds to the list and an image may have
    // been opened or closed meanwhile.
    sizes->clear();
    for (const std::string& entry : FMru.Resize.Items()) {
      QAction* item = sizes->addAction(QString::fromStdString(entry));
      item->setEnabled(FDocument.HasImage());
      // The entry is captured by value: ResizeToEntry adds it to the same list, which may move or
      // replace the string the loop referred to.
      connect(item, &QAction::triggered, this, [this, entry] {
        if (PrepareEdit()) ResizeToEntry(entry);
        RefreshCommandStates();
      });
    }
  });
  connect(Menu("TBXSubmenuItem19"), &QMenu::aboutToShow, this, [this] { ColorsSubmenuOpens(); });
}

void TMainForm::StoreEditSettings() {
  if (!FColorItem) return;  // before the edit bar is built
  FSettings.SetInt("ElPanel2_Color", static_cast<int32_t>(FDrawingColor));
  for (const char* name : {"Hex", "r", "g", "b"})
    FSettings.SetText(std::string(name) + "_Text", FColorEdits[name]->text().toStdString());
  for (const TTool& tool : kTools)
    if (FActions[tool.Menu]->isChecked()) FSettings.SetText("Tool", tool.Menu);
  FSettings.SetInt("mainpct_MouseInteract", static_cast<int32_t>(FView->GetMouseInteract()));
}

// It only watches: both ways out return false, so the view and the edits still get their events
// and do their own work.
bool TMainForm::EditEventFilter(QObject* watched, QEvent* event) {
  if (watched == FView->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: ViewMousePress(static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseMove: ViewMouseMove(static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseButtonRelease:
        // Ends the stroke or the colour picking; ViewMouseMove acts only while this flag is set.
        FMouseButtonDown = false;
        for (auto& [name, edit] : FColorEdits) edit->deselect();  // their selection hides while the view has the focus
        RefreshCommandStates();
        break;
      default: break;
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)
    for (auto& [name, edit] : FColorEdits)
      if (watched == edit) {
        // After the click: text selected in one of the four edits removes the image's selection.
        QMetaObject::invokeMethod(this, [this] {
          // The filter sees the event before the edit does. Run from the queue, this reads the
          // selection as it stands once the edit has handled the click. All four are checked, not
          // just the one clicked.
          for (auto& [other, e] : FColorEdits)
            if (!e->selectedText().isEmpty()) FView->DeSelect();
        }, Qt::QueuedConnection);
      }
  return false;
}

// ---- drawing colour

void TMainForm::BuildColorBar() {
  // The edits go in front of the toolbar item holding TBXLabelItem5. If there is none, before
  // stays null and Qt appends them at the end.
  QAction* before = nullptr;
  for (QAction* a : FEditToolbar->actions())
    if (QWidget* w = FEditToolbar->widgetForAction(a); w && w->objectName() == "TBXLabelItem5") before = a;
  QLabel* caption = nullptr;  // names the edit after it
  const auto label = [this, before, &caption](const char* text) {
    caption = new QLabel(text, FEditToolbar);
    FEditToolbar->insertWidget(before, caption);
  };
  // A label() call must come first: the lambda dereferences the caption it left. The starting text
  // is given to the constructor, so no textChanged handler runs while the other edits are still
  // missing.
  const auto edit = [this, before, &caption](const char* name, const char* text, int width) {
    auto* e = new QLineEdit(text, FEditToolbar);
    e->setObjectName(name);
    caption->setBuddy(e);
    e->setFixedWidth(width);
    FEditToolbar->insertWidget(before, e);
    FColorEdits[name] = e;
    // A click in an edit with selected text removes the image's selection.
    e->installEventFilter(this);
    // Return takes the colour typed (a text that is none gives back the
    // colour's own) and hands the keys back to the picture.
    connect(e, &QLineEdit::returnPressed, this, [this, e] {
      ColorEditChanged(e == FColorEdits["Hex"]);
      SetDrawingColor(FDrawingColor);
      FView->setFocus(Qt::OtherFocusReason);
    });
    return e;
  };
  FEditToolbar->insertSeparator(before);
  label(" HTML: #");
  connect(edit("Hex", "000000", 60), &QLineEdit::textChanged, this, [this] { ColorEditChanged(true); });
  for (const char* channel : {"r", "g", "b"}) {
    FEditToolbar->insertSeparator(before);
    label(channel[0] == 'r' ? "R: " : channel[0] == 'g' ? "G: " : "B: ");
    connect(edit(channel, "0", 34), &QLineEdit::textChanged, this, [this] { ColorEditChanged(false); });
  }
  FEditToolbar->insertSeparator(before);
  // StoreEditSettings takes a null FColorItem as the sign that the bar does not exist yet.
  FColorItem = new QToolButton(FEditToolbar);
  FColorItem->setObjectName("ElPanel2");
  FColorItem->setFixedSize(24, 18);
  FEditToolbar->addWidget(FColorItem);
  connect(FColorItem, &QToolButton::clicked, this, [this] {
    const QColorDialog::ColorDialogOptions options;
    // TColor keeps red in the lowest byte: red 255, green 128, blue 0 is 255 + 128 * 256 =
    // 0x0080FF, although HTML writes it FF8000.
    const QColor chosen = QColorDialog::getColor(
        QColor(FDrawingColor & 0xFF, (FDrawingColor >> 8) & 0xFF, (FDrawingColor >> 16) & 0xFF), this, QString(), options);
    // A cancelled dialog returns an invalid colour, and the drawing colour stays.
    if (chosen.isValid()) SetDrawingColor(static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16));
  });
  // This must stay last: it needs the colour button and all four edits, and each text it sets runs
  // ColorEditChanged, which reads them back.
  SetDrawingColor(static_cast<TColor>(FSettings.Int("ElPanel2_Color")));
}

// Each setText below re-enters this method through textChanged and ColorEditChanged. That ends
// because an edit already showing the right text is not set again.
void TMainForm::SetDrawingColor(TColor color) {
  FDrawingColor = color & 0xFFFFFF;
  FColorItem->setStyleSheet("background-color: #" + QString::fromStdString(ColorHex(FDrawingColor)));
  // The texts are fixed before the loop, as nested calls change FDrawingColor on the way. From
  // black to red 255, green 128: setting g first makes the colour 0, 128, 0 and Hex 008000; the
  // loop then sets Hex to FF8000, whose nested call sets r to 255, and the colour ends right.
  const TColorTexts texts = ColorTexts(FDrawingColor);
  // b, g, Hex, r in this order; an edit whose text is already right keeps still.
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"b", &texts.B}, {"g", &texts.G},
                                   {"Hex", &texts.Hex}, {"r", &texts.R}}) {
    QLineEdit* e = FColorEdits[name];
    if (e->text().toStdString() != *text) e->setText(QString::fromStdString(*text));
  }
}

void TMainForm::ColorEditChanged(bool fromHex) {
  const std::optional<TColor> color =
      fromHex ? ColorFromHex(FColorEdits["Hex"]->text().toStdString())
              : ColorFromRGBTexts(FColorEdits["r"]->text().toStdString(), FColorEdits["g"]->text().toStdString(),
                                  FColorEdits["b"]->text().toStdString());
  // A text that gives no colour, such as one half typed, leaves the drawing colour and the other
  // edits alone.
  if (color) SetDrawingColor(*color);
}

void TMainForm::WebColorsCommand() {
  TWebColorsDialog dialog(this);
  if (FDialogs->Run(dialog) == QDialog::Accepted) SetDrawingColor(dialog.Color());
}

// ---- tools and the mouse

void TMainForm::ChooseTool(const std::string& menuItem) {
  // Changing the tool drops the selection, even when the same tool is chosen again. The loop runs
  // through the whole table so that the former tool's menu item and button are both unchecked.
  FView->DeSelect();
  for (const TTool& tool : kTools) {
    const bool chosen = menuItem == tool.Menu;
    FActions[tool.Menu]->setChecked(chosen);
    FActions[tool.Button]->setChecked(chosen);
    if (chosen) FView->SetMouseInteract(tool.Mode);
  }
}

void TMainForm::ReadToolOptions() {
  // FPencil and FView must exist before this is called.
  const TIniFile settings = ReadSettings();
  const auto integer = [&settings](const char* key, int def) {
    int32_t value = def;
    // The default serves twice: for a missing key, which reads back as "15" for the tolerance, and
    // for a text that is no number, so "abc" as pen width gives 1.
    return TFormValues::TextToInt(settings.ReadString("options", key, std::to_string(def)), value) ? value : def;
  };
  FPencil->Width = integer("penwidth_Text", 1);
  SetPenModeByIndex(*FPencil, settings.ReadInteger("options", "penmode_ItemIndex", 0));
  SetPenStyleByIndex(*FPencil, settings.ReadInteger("options", "penstyle_ItemIndex", 0));
  FView->SetMagicWandTolerance(integer("toolerance_Text", 15));
  FView->SetMagicWandMaxFilter(settings.ReadString("options", "maxfilter_Checked", "False") == "True");
}

void TMainForm::ViewMousePress(QMouseEvent* event) {
  // While an effect runs the press is ignored. FMouseButtonDown then stays unset as well, so
  // moving the mouse does not draw on the image either.
  if (!FDocument.HasImage() || !FView->isEnabled() || FEffectRun) return;
  // This comes before the coordinates and the size are read, because the exchange for the full
  // picture changes both.
  PrepareEdit();
  FMouseButtonDown = true;
  const QPoint at = event->position().toPoint();
  const int x = FView->XScr2Bmp(at.x()), y = FView->YScr2Bmp(at.y());
  TIEBitmap& image = FDocument.Bitmap();
  const int width = image.GetWidth(), height = image.GetHeight();
  const bool inside = x >= 0 && y >= 0 && x < width && y < height;
  if (FActions["picker"]->isChecked() && inside) {
    const TRGB p = image.GetPixelAsRGB(x, y);
    SetDrawingColor(static_cast<TColor>(p.r | p.g << 8 | p.b << 16));
  }
  if (FActions["Fill"]->isChecked()) {
    // The undo point must be taken before the fill changes any pixel.
    FEditor->SaveUndo();
    FEditor->Proc().CastColor(x, y, IETColor2TRGB(FDrawingColor), kFillTolerance);
    EditChanged();
  }
  if (FActions["Pen"]->isChecked()) {
    FEditor->SaveUndo();  // one undo point per stroke (the pen's options are read at start and by Options)
    FPencil->Colour = FDrawingColor;
    // Beginning a stroke may change the bitmap's pixel format. The whole view is then updated, not
    // just the part the pen touched.
    const TIEPixelFormat format = image.GetPixelFormat();
    FPencil->ResetDirty();
    FPencil->Begin(image, x, y);
    if (image.GetPixelFormat() != format) FView->Update();
    // The dirty region was reset just before Begin, so it covers only what this press drew and the
    // repaint stays small.
    const TImageRegion& d = FPencil->Dirty();
    FView->UpdateRect(d.x1, d.y1, d.x2, d.y2);
    FStates["Undo1"] = true;
  }
  // A press up to 7 pixels outside the image keeps the selection: with a width of 100, x from -7
  // to 107 keeps it, while -8 and 108 remove it.
  if (x < -7 || x >= width + 8 || y < -7 || y >= height + 8) FView->DeSelect();
}

void TMainForm::ViewMouseMove(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int x = FView->XScr2Bmp(at.x()), y = FView->YScr2Bmp(at.y());
  // The ruler markers follow the mouse with no button down and even without an image, so they are
  // set before the test below.
  FHorizRuler->SetMarkerPos(x);
  FVertRuler->SetMarkerPos(y);
  if (!FMouseButtonDown || !FDocument.HasImage()) return;
  TIEBitmap& image = FDocument.Bitmap();
  // During a drag the mouse can leave the image, so the position is checked again before the pixel
  // is read.
  if (FActions["picker"]->isChecked() && x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight()) {
    const TRGB p = image.GetPixelAsRGB(x, y);
    SetDrawingColor(static_cast<TColor>(p.r | p.g << 8 | p.b << 16));
  }
  if (FActions["Pen"]->isChecked()) {
    // Resetting here limits each repaint to the newest piece of the line. No undo point is taken,
    // since the press took one for the whole stroke.
    FPencil->ResetDirty();
    FPencil->LineTo(image, x, y);
    const TImageRegion& d = FPencil->Dirty();
    FView->UpdateRect(d.x1, d.y1, d.x2, d.y2);
  }
}

// ---- clipboard

bool TMainForm::ClipboardHasImage() const {
  // An empty optional means "not asked yet". The answer is kept until the clipboard changes or
  // PasteCommand drops it.
  if (!FClipboardHasImage) FClipboardHasImage = IEClipboardHasImage(QGuiApplication::clipboard()->mimeData());
  return *FClipboardHasImage;
}

void TMainForm::CopyCommand() {
  // Text selected in a colour edit goes before the image. Each setText replaces the clipboard, so
  // with selections in both Hex and g, only the text of g remains.
  bool textSelected = false;
  for (const char* name : {"Hex", "r", "g", "b"}) {
    const QString selected = FColorEdits[name]->selectedText();
    if (selected.isEmpty()) continue;
    QGuiApplication::clipboard()->setText(selected);
    textSelected = true;
  }
  if (textSelected) return;
  if (FView->GetSelected()) FEditor->Proc().SelCopyToClip(true);
  else FEditor->Proc().CopyToClipboard(true);
}

void TMainForm::PasteCommand() {
  // With a selection the clipboard's picture is stretched into it as an undoable change. Without
  // one it replaces the whole image and becomes a new untitled one, with no undo.
  if (FView->GetSelected()) {
    FEditor->SaveUndo();
    FEditor->Proc().SelPasteFromClipStretch(true);
    EditChanged();
    return;
  }
  // The remembered answer is dropped so that the clipboard is asked at the moment of pasting.
  FClipboardHasImage.reset();
  if (!ClipboardHasImage()) return;
  FEditor->Proc().PasteFromClipboard();
  if (!FDocument.HasImage()) return;
  // The metadata and parameters still belong to the image that was replaced and must not be saved
  // with the pasted one.
  FDocument.IO().Params.IPTC_RECORDS.Clear();
  FDocument.IO().Params.SetDefaultParams();
  ShowUntitledImage();
}

// The new picture must already be in the document when this is called. The page and undo commands
// are switched off, since they belonged to the former file.
void TMainForm::ShowUntitledImage() {
  FDocument.SetUntitled();
  for (const char* name : {"pFirst", "pLast", "pPrev", "pNext", "Undo1", "First1", "Last1", "Next1", "Next", "Prev",
                           "Previous1"})
    FStates[name] = false;
  EnableView(true);
  HidePanes();
  FPanes[4]->setText("new image");
  FPanes[4]->show();
  // ApplyFit comes before ShowSizePanes because it can change the zoom that the pane shows.
  ApplyFit();
  ShowSizePanes();
  FActions["PrevPage"]->setVisible(false);
  FActions["NextPage"]->setVisible(false);
  FEditor->Forget();
  FEditor->SetModified(true);  // nothing on disk holds it
  // During a slideshow the image commands are left as they are.
  if (!FSlideshow.Active()) EnableImageCommands(FStates);
}

// ---- dialogs

void TMainForm::CanvasCommand() {
  TIEBitmap& image = FDocument.Bitmap();
  TCanvasDialog dialog(this, image.GetWidth(), image.GetHeight());
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  dialog.StoreSettings();
  // A width or height below 1 skips both the size check and the canvas change, but the step still
  // runs.
  const int w = dialog.NewWidth(), h = dialog.NewHeight();
  // Memory is reckoned at 3 bytes a pixel whatever the image's format: 4000 x 3000 counts as
  // 36,000,000 bytes.
  if (w > 0 && h > 0 && !SizeAllowed(w, h, 3)) return;
  FEditor->Step([&](TIEImageProc& proc) {
    if (w > 0 && h > 0) ResizeCanvas(image, w, h, dialog.Anchor(), dialog.Colour());
    // ResizeCanvas works on the bitmap directly, past the processor, which therefore has to be
    // told to update.
    proc.Update();
  });
}

// The pixels are not touched, so no editing step is made and Undo does not bring the old
// resolution back. Document and view each keep their own copy, and both are set.
void TMainForm::ResolutionCommand() {
  TIOParamsVals& params = FDocument.IO().Params;
  TResolutionDialog dialog(this, params.DPIX, params.DPIY);
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  params.SetDpiX(dialog.DpiX());
  params.SetDpiY(dialog.DpiY());
  FView->SetDpiX(dialog.DpiX());
  FView->SetDpiY(dialog.DpiY());
}

void TMainForm::RotateDialogCommand() {
  TRotateDialog dialog(this);
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  dialog.StoreSettings();
  TRotateChoice choice;
  if (!dialog.Choice(choice)) {
    FEditor->SaveUndo();  // as the command does before it reads the angle
    EditChanged();
    // Only the opening quote is added here, as this text brings the closing one: 12x gives "'12x'
    // is not a valid integer value".
    Message("'" + dialog.FreeAngleText() + ComposeText("MsgNotInteger"));
    return;
  }
  const TRotateCall call = RotateCallFor(choice);
  FEditor->Step([&call](TIEImageProc& proc) { proc.Rotate(call.Angle, call.Antialias, call.Mode, call.Background); });
}

void TMainForm::ResizeCommand() {
  TIEBitmap& image = FDocument.Bitmap();
  TResizeDialog dialog(this, image.GetWidth(), image.GetHeight());
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  // The size enters the recent list even if it equals the present one; in that case the method
  // returns before the dialog's settings are stored.
  FMru.Resize.Add(dialog.Model().Entry());
  const int w = dialog.Model().NewWidth(), h = dialog.Model().NewHeight();
  if (w == image.GetWidth() && h == image.GetHeight()) return;
  dialog.StoreSettings();
  // Bits are turned into whole bytes, at least one: 24 bits give 3, while 1 bit gives 1 / 8 = 0
  // and is raised to 1.
  if (w > 0 && h > 0 && !SizeAllowed(w, h, std::max(1, image.GetBitCount() / 8))) return;
  const auto filter = static_cast<TResampleFilter>(dialog.Filter());
  FEditor->Step([w, h, filter](TIEImageProc& proc) {
    if (w > 0 && h > 0) proc.Resample(w, h, filter);
  });
}

// Runs from the Resize button's menu, after PrepareEdit. No dialog asks for a filter here, so it
// resamples with rfBicubic.
void TMainForm::ResizeToEntry(const std::string& entry) {
  const auto size = ParseResizeEntry(entry);
  if (!size) return;  // a malformed stored entry
  const auto [w, h] = *size;
  TIEBitmap& image = FDocument.Bitmap();
  if (w > 0 && h > 0 && !SizeAllowed(w, h, std::max(1, image.GetBitCount() / 8))) return;
  // Added only after the size check, so a refused size does not move in the recent list.
  FMru.Resize.Add(entry);
  // The captures w = w and h = h make plain copies, because before C++20 a lambda cannot capture
  // structured bindings by name.
  FEditor->Step([&image, w = w, h = h](TIEImageProc& proc) {
    if (w > 0 && h > 0 && (w != image.GetWidth() || h != image.GetHeight())) proc.Resample(w, h, rfBicubic);
  });
}

void TMainForm::HistogramCommand() {
  THistogramDialog dialog(this, *FView);
  FDialogs->Run(dialog);
  // The settings are stored however the dialog was closed; its result is not looked at.
  dialog.StoreSettings();
}

void TMainForm::CustomSelectionCommand() {
  TCustomSelectionDialog dialog(this);
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  dialog.StoreSettings();
  int x, y, w, h;
  // The dialog gives a corner and a size, while Select wants two corners: 10, 20 with 100 x 50
  // becomes 10, 20, 110, 70.
  if (dialog.Rectangle(x, y, w, h)) FView->Select(x, y, x + w, y + h);
}

void TMainForm::ColorsSubmenuOpens() {
  // The colour commands work on a TImageRegion, so a selection made with any tool other than the
  // rectangle switches them off. Without a selection they stay available.
  const bool shapedSelection = FView->GetSelected() && FView->GetMouseInteract() != miSelect;
  for (const std::string& name : kColorItems) {
    // The state of Convert stands for "image commands are enabled": if it is off, the colour items
    // keep the state they have.
    if (shapedSelection) FStates[name] = false;
    else if (FStates["Convert"]) FStates[name] = true;
  }
  RefreshCommandStates();
}

// ---- the commands

bool TMainForm::RunEditCommand(const std::string& name) {
  // The tools, the web colours, clearing the clipboard and Undo come before PrepareEdit, so they
  // need no image and do not load the full picture.
  for (const TTool& tool : kTools)
    if (name == tool.Menu) {
      ChooseTool(name);
      return true;
    }
  if (name == "webcolor") {
    WebColorsCommand();
    return true;
  }
  if (name == "TBXItem21") {
    QGuiApplication::clipboard()->clear();
    FStates["TBXItem21"] = false;
    return true;
  }
  if (name == "Undo1") {
    FEditor->Undo();
    // Both undo items go off after one use, so Undo goes back a single step.
    FStates["Undo1"] = FStates["Undo2"] = false;
    return true;
  }
  // A name must stand in this set as well as in a branch below; otherwise false is returned before
  // its branch is reached.
  static const std::set<std::string> edits = {
      "Copy1", "Cut1", "Paste1", "Crop1", "SelectAll", "TBXItem20", "CustomSelect", "Flip1", "Mirror1",
      "TBXItem52", "TBXItem53", "TBXItem24", "TBXItem22", "TBXItem23", "TBXItem49", "Resolution", "TBXItem54",
      "Histogram", "Negative1", "Grayscale1", "TBXItem59", "TBXItem71", "TBXItem72", "TBXItem73", "TBXItem74",
      "TBXItem75", "TBXItem34"};
  if (!edits.count(name)) return false;
  // Paste is handled ahead of the PrepareEdit test because it also works with no image open, where
  // it makes a new one.
  if (name == "Paste1") {
    if (FView->GetSelected()) PrepareEdit();
    PasteCommand();
    return true;
  }
  // Without an image nothing is done, yet the name counts as handled, so true is returned.
  if (!PrepareEdit()) return true;
  TIEImageProc& proc = FEditor->Proc();
  if (name == "Copy1") CopyCommand();
  else if (name == "Cut1") {
    if (!FView->GetSelected()) return true;
    FEditor->SaveUndo();
    // The cut takes the processor's background for the area left behind. It is set to the drawing
    // colour for this one call and put back afterwards.
    const TColor background = proc.GetBackground();
    proc.SetBackground(FDrawingColor);
    proc.SelCutToClip(true);
    proc.SetBackground(background);
    EditChanged();
  } else if (name == "Crop1") {
    if (!FView->GetSelected()) return true;
    FEditor->Step([](TIEImageProc& p) { p.CropSel(false); });
    // The selection was made in the coordinates of the uncropped image and no longer fits.
    FView->DeSelect();
    FStates["Undo2"] = true;
  } else if (name == "SelectAll") FView->Select(0, 0, FDocument.Bitmap().GetWidth(), FDocument.Bitmap().GetHeight());
  else if (name == "TBXItem20") FView->DeSelect();
  else if (name == "CustomSelect") CustomSelectionCommand();
  else if (name == "Flip1") FEditor->Step([](TIEImageProc& p) { p.Flip(1); });
  else if (name == "Mirror1") FEditor->Step([](TIEImageProc& p) { p.Flip(0); });
  else if (name == "TBXItem52" || name == "TBXItem53" || name == "TBXItem24") {
    // The three items turn by 90, 180 and 270 degrees, in the order of the test above.
    const double angle = name == "TBXItem52" ? 90 : name == "TBXItem53" ? 180 : 270;
    FEditor->Step([angle](TIEImageProc& p) { p.Rotate(angle, false, 0, TColor(-1)); });
  } else if (name == "TBXItem22") RotateDialogCommand();
  else if (name == "TBXItem23") ResizeCommand();
  else if (name == "TBXItem49") CanvasCommand();
  else if (name == "Resolution") ResolutionCommand();
  else if (name == "TBXItem54") {
    Message(FMessages.Get("MsgUniqueColors") + std::to_string(proc.CalcImageNumColors()) + ".");
  } else if (name == "Histogram") HistogramCommand();
  else if (name == "Negative1") FEditor->Step([](TIEImageProc& p) { p.Negative(); });
  else if (name == "Grayscale1") FEditor->Step([](TIEImageProc& p) { p.ConvertToGray(); });
  else if (name == "TBXItem59") {
    // The region is taken from the view before the step begins.
    const TImageRegion region = CommandRegion(*FView);
    FEditor->Step([&](TIEImageProc& p) {
      TintBitmapRegion(FDocument.Bitmap(), FDrawingColor, region);
      p.Update();
    });
  } else if (name >= "TBXItem71" && name <= "TBXItem75") {
    const TImageRegion region = CommandRegion(*FView);
    // The text comparison lets through just the five names ending in 1 to 5, since the set above
    // holds no others in that range. The last digit gives the swap: TBXItem71 is 0, TBXItem73 is 2
    // and TBXItem75 is 4.
    const auto swap = static_cast<TChannelSwap>(name.back() - '1');
    FEditor->Step([&](TIEImageProc& p) {
      SwapChannels(FDocument.Bitmap(), swap, region);
      p.Update();
    });
  } else if (name == "TBXItem34") {
    FEditor->Step([](TIEImageProc& p) { MakeThumbnailFrame(p); });
    // The frame can change the image's size, so the zoom is set anew before the size and zoom
    // panes are written.
    ActualSize();
    ShowSizePanes();
  }
  return true;
}
