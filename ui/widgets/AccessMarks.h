#pragma once

#include <QChar>
#include <QString>

// An "&" in a caption or label marks the next character as its access key
// and is not shown; "&&" shows one "&".

// The character after the last single "&", or a null QChar.
QChar accessKeyOf(const QString &caption);

// The text as shown: marks removed, "&&" as "&".
QString withoutAccessMarks(const QString &caption);
