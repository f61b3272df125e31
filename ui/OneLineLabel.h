#pragma once

#include <QLabel>

// A label that paints its text on one line within its width: line breaks as blanks, and a
// text too long for the width cut with "…" at the end. Its text stays whole (what a screen
// reader reads and what the window was told to show); only the painting is cut.
class OneLineLabel final : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // What the label paints.
    QString shownText() const;
    // True when the text painted is not the whole text.
    bool isCut() const { return shownText() != text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
