#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The settings' texts as the Windows original shows them: a value that is
// valid UTF-8 reads as UTF-8, any other in the Windows code page (on
// Windows the system's ANSI code page, through which the profile
// functions' A calls read it; elsewhere Windows-1252, where such files
// come from). File names are not settings texts: they keep their bytes as
// Text8 escapes them.
QString shownText(QByteArrayView bytes);

// What a cell's text is written as: the very bytes it was shown from
// (was) where it is still that text, so that a value nobody edited keeps
// every byte; a typed text on Windows in the ANSI code page where that
// holds it and reads back as typed, as the original would write it;
// otherwise, and on other systems, UTF-8.
QByteArray storedText(const QString &text, QByteArrayView was);

// The text as shown, in UTF-8: what a file that holds UTF-16 is given.
QByteArray inUtf8(QByteArrayView bytes);
