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

// How much device text the log shows: the first kLogTextHead and the last kLogTextTail
// characters (UTF-16 units) with "…" between, 2 001 in all. A real install failure (the
// client's lines, the APK's path, "Failure [CODE: message]") has a few hundred and stays
// whole, and a failure code, which comes at the end, survives the cut; a unit that answers
// with megabytes of one line costs the window no more than this to lay out.
inline constexpr qsizetype kLogTextHead = 1000;
inline constexpr qsizetype kLogTextTail = 1000;

// The text as it is when it has at most kLogTextHead + kLogTextTail characters; otherwise its
// first kLogTextHead characters, "…" (U+2026) and its last kLogTextTail. A cut never splits a
// surrogate pair: the piece leaves out the half of a pair that the cut crosses.
QString boundedLogText(const QString &text);
