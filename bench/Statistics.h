#pragma once

#include <QList>
#include <QString>

namespace bench {

// What the table gives of a list of samples: the median and the range.
struct Stats
{
    double median = 0, min = 0, max = 0;
};

// Fails the bench on an empty list.
Stats stats(QList<double> samples);

QString fmt(double value, int decimals = 1);
// "median unit (min–max)".
QString fmtStats(const Stats &s, const QString &unit, int decimals = 1);

} // namespace bench
