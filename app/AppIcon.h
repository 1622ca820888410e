#pragma once
// The application icon at the sizes the desktop asks for.
#include <QIcon>
#include <QImage>

class QPainter;

// The application icon drawn from its description at one size: at 16 pixels with pixel
// digits, at 32 and above with the dialog's serif face, smooth at every size.
QImage DrawAppIcon(int size);
// The icon at 16, 32, 48, 64 and 256 pixels.
QIcon AppIcon();
// The large drawing (24 pixels and above) on any painter, such as a scalable picture's.
void PaintAppIcon(QPainter& p, int size);

// The question-mark icon of the About button, drawn like the application icon: a lit blue ball
// with "?" on its white disc. The icon draws itself at whatever size and scale it is shown, so
// it is as sharp at scale 1.5 or 2 as at scale 1.
QImage DrawQuestionIcon(int size);
QIcon QuestionIcon();
