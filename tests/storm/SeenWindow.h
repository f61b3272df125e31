#pragma once

// The window as its owner sees it: every field that a person reads and that changes, read from
// the widgets, with colours from the pixels of the grabbed window.
#include <QString>
#include <QStringList>

class AppDelegateProbe;

namespace storm {

// Every field of the window that a person sees and that changes.
struct Seen
{
    QStringList popupItems;
    int popupIndex = -1;
    bool popupEnabled = true;
    QString badge;
    QString badgeColour;
    QStringList rows; // model, Android / API, build, screen, translation
    QString translationColour;
    QStringList steps;
    QStringList stepColours;
    QString installTitle;
    QString installColour;
    bool installEnabled = false;
    QString log;
    bool logIsPrefix = false; // expected only: the log begins with this text
    bool barShown = false;
};

// Reads the window now.
Seen readWindow(AppDelegateProbe &probe);

// What differs between the window seen and the one expected, field by field.
QStringList differences(const Seen &seen, const Seen &expected);

// The three steps of the sidebar as the window paints them: the first `done` ones with a
// check mark, the rest numbered; all three done are green, a done or the current one white,
// the others grey.
void expectSteps(Seen &view, int done, int current);

// The serial that a pop-up entry names: its last word, after the " · " separator.
QString serialOfEntry(const QString &entry);

} // namespace storm
