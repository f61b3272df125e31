#pragma once

#include "install/FailureExplanation.h"
#include "view/WindowState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The colours the window's content takes, by meaning; the window maps them to its palette.
enum class Tone {
    Blue,        // the badge, the install button, a running step's number
    Green,       // a verified installation: badge, translation row, button, finished steps
    White,       // a finished or current step on the navy sidebar
    PendingGrey, // a step still to come
    Value,       // an information value
};

// What the install button does when pressed.
enum class InstallAction { Install, Close, ReplaceServer };

struct StepView
{
    QString text;
    Tone tone = Tone::PendingGrey;
    bool operator==(const StepView &) const = default;
};

// The whole changing content of the window: what MainWindow draws, computed from the state
// alone. Fixed texts (headline, headings, row titles) are not part of it.
struct WindowView
{
    QStringList popupItems;
    int popupIndex = -1;
    bool popupEnabled = true;

    QString badge;
    Tone badgeTone = Tone::Blue;

    // The information rows.
    QString model;
    QString android;
    QString build;
    QString screen;
    QString translation;
    Tone translationTone = Tone::Value;

    QList<StepView> steps;

    QString installTitle;
    Tone installTone = Tone::Blue;
    bool installEnabled = false;
    InstallAction installAction = InstallAction::Install;

    QString log;
    bool barRunning = false;

    // The quiet control that takes the translation off the unit shown: present only while that
    // unit reads as having the app and nothing runs.
    bool removeVisible = false;

    bool operator==(const WindowView &) const = default;
};

// The three steps of the sidebar: the first `completed` ones done ("✓"), the others numbered;
// all done are green, a done or the current one white, the rest grey.
QList<StepView> updateSteps(int completed, std::optional<int> current);

// The busy state: the install button enabled exactly when not busy and a unit is shown, the
// pop-up enabled when not busy, the bar running while busy. The refresh button is never
// disabled.
void setBusy(WindowView &view, bool busy, bool deviceShown);

// The log's text for an installation's outcome: the outcome's words, the tool's own text cut
// to a bound, and, for a failure the installer recognises, what happened in plain words, for
// the unit's link and with the support's contact when there is one. A write that failed while
// the service read back on is done: one line that says it was on already, the tool's text
// under it. An installation that met a unit still starting says only that; a list that adb
// refused to send as too long for an old unit's shell is explained as that.
QString installationLog(const InstallOutcome &outcome, const ExplanationContext &context);

// The window's content for a state. Busy (the bar running, the install button and the pop-up
// disabled) while the newest scan has not reported or an installation runs. The log tells, in
// this order of precedence: the installation or removal under way, the report that lasts, a connect over
// Wi-Fi under way, its outcome, the scan under way, the newest scan shown. An installation's
// report marks the card only while its own unit is the one shown; with another unit or none
// shown, only the log keeps it; so does a removal's report. Another program's adb server of another version, unless an
// installation runs, takes the badge and the log, which say so, and the install button, which
// offers to replace it. A unit still starting, or one of two that share a serial, is shown as
// such, with nothing offered on it (install disabled, no removal).
WindowView viewOf(const WindowState &state);
