#pragma once
// The drop shadow of a borderless window: a separate, click-through,
// translucent tool window placed 16 pixels up and left of the form, behind
// it, showing the shadow picture. The picture is rebuilt only when the form's
// size changes; moving the form only moves the shadow. Hidden while the form
// is hidden, minimised or maximised.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class TFormShadow : public QWidget {
  Q_OBJECT
public:
  TFormShadow();
  ~TFormShadow() override;

  void SetForm(QWidget* form);
  QWidget* Form() const { return FForm; }
  void SetShadowColor(uint32_t colour);
  uint32_t ShadowColor() const { return FColour; }
  void SetShadowVisible(bool visible);
  // The current picture and how often it was built (for tests).
  const QImage& Picture() const { return FPicture; }
  int RebuildCount() const { return FRebuilds; }
  int Offset = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void Follow();
  void Rebuild();

  QPointer<QWidget> FForm;
  uint32_t FColour = 0;
  bool FVisible = true;
  QImage FPicture;
  int FRebuilds = 0;
};
