#pragma once
// The nine places a picture can take on a page or a canvas, row by row from
// the top left (0 top left, 4 the middle, 8 bottom right): the arrow that a
// place's button shows and the name it reads by. The print preview, the
// canvas size dialog and the batch's canvas step show them alike:
//
//   button->setText(IEAnchorArrow(i));
//   button->setAccessibleName(IEAnchorName(i, IELanguageColumn("Deutsch")));
#include <QString>
#include <string>

QString IEAnchorArrow(int place);
// The place's name in a language column (0 English, 1 German, 2 Russian).
QString IEAnchorName(int place, int column);
// The column of an interface language ("Deutsch" 1, "Russian" 2, any other 0).
int IELanguageColumn(const std::string& language);
