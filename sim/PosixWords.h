// Splits one command line into words the way a POSIX shell (the head unit's
// /system/bin/sh) does before running it. Pure function, no device state.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace headunit_sim {

// Rules applied:
//  * blanks (space, tab, newline) separate words;
//  * '...' keeps everything literally up to the next single quote;
//  * "..." keeps text literally except \$ \` \" \\ and \<newline>, and
//    expands $NAME / ${NAME};
//  * an unquoted backslash takes the next character literally, and
//    backslash-newline joins lines;
//  * $NAME, ${NAME}, $1 and the like expand to nothing, because no variable is
//    set on the simulated device ($? and $# give "0"); ${NAME-word} and
//    ${NAME:-word} give word; a '$' not followed by a name stays literal;
//  * an unquoted expansion that leaves a word empty removes the word, while a
//    quoted empty string ('' or "") stays as an empty word;
//  * '#' at the start of a word starts a comment up to the end of the line.
// *ok becomes false for an unterminated quote or ${, and for command
// substitution (`...`, $(...)), which the simulated shell cannot run.
// Shell operators (; && | > <) are not recognised and stay ordinary text.
QStringList splitPosixWords(const QString &line, bool *ok = nullptr);

// The same, as the unit's shell splits a command of a line: $? gives lastStatus (the status of
// the command before it), and patterns, when given, gets one flag per word: whether the word
// holds an unquoted '*', '?' or '[', which the shell then matches against file names.
QStringList splitShellWords(const QString &line, int lastStatus, QList<bool> *patterns,
                            bool *ok = nullptr);

} // namespace headunit_sim
