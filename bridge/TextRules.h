#pragma once

#include <QString>
#include <QStringList>

// Text rules shared by every reader of device answers.

// Removes, at both ends, the characters of Unicode categories Zs, Zl and Zp, U+0009 to U+000D
// and U+0085; nothing else (a zero-width space or a BOM stays).
QString trimmedText(const QString &text);

// Removes, at both ends, only Zs characters and the tab: line breaks stay.
QString trimmedBlanks(const QString &text);

// Cuts at every line break (U+000A to U+000D, U+0085, U+2028, U+2029; CR LF counts once) and
// drops empty lines. The lines keep every other character, blanks included.
QStringList splitLines(const QString &text);

// Cuts at every occurrence of separator and drops the empty pieces.
QStringList splitNonEmpty(const QString &text, QChar separator);
