#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// A modal question: a message, an informative text and buttons in the order given.
struct AlertRequest
{
    QString message;
    QString informativeText;
    QStringList buttons;
    // A warning reports a refusal; anything else asks the user to choose.
    bool warning = false;
};

// Shows a request and answers the index of the pressed button (0 is the first), or -1 when it
// was dismissed without one.
using AlertPresenter = std::function<int(const AlertRequest &)>;

// The real dialog: the first button is the default (Return presses it), the last one answers
// Escape.
int showModalAlert(QWidget *parent, const AlertRequest &request);
