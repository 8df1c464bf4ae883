#pragma once
// What both skinned windows of the icon tool share: the background label
// "ImageBk" painted from the skin picture, the rounded window outline, the
// drag area "LabelMove" across the top and the shadow window.
#include <QLabel>
#include <memory>
#include <string>

#include "icontool/skin.h"

class TFormShadow;

// The shadow colour of both windows.
constexpr uint32_t PerdixShadowColour = 10582346;

// A label that moves its window while dragged with the left button.
class TMoveLabel : public QLabel {
public:
  explicit TMoveLabel(QWidget* parent) : QLabel(parent) {}

protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Creates ImageBk and LabelMove (moveHeight pixels high) on a frameless
// form of its current size, paints the skin from the picture file (none:
// white) and sets the rounded outline.
void SetUpSkin(QWidget* form, TSkinLayout layout, const std::string& skinFile, int moveHeight);
// A shadow for the form (freed with the returned pointer).
std::unique_ptr<TFormShadow> AttachShadow(QWidget* form);

// The top-left corner that centres a form of this size, with the shadow that
// reaches 16 pixels round it, in a screen's free area, keeping both wholly
// inside it; where the two do not fit, the form alone is centred (its shadow
// partly off the screen), and a form larger still keeps its top-left corner on it.
QPoint SkinnedFormPlace(const QSize& form, const QRect& available);
// The size a form that wants this size takes on a screen's free area: no
// larger than that area.
QSize SkinnedFormSize(const QSize& wanted, const QRect& available);
// Moves the form there on the screen it is on (the primary one before it is
// first shown). The window manager is given the place before the form
// appears: left to itself, it would place the form beside its own shadow.
void PlaceSkinnedForm(QWidget* form);
