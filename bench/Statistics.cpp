#include "Statistics.h"

#include "Log.h"

#include <algorithm>

namespace bench {

Stats stats(QList<double> samples)
{
    if (samples.isEmpty())
        fail(QStringLiteral("no samples"));
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.first(), samples.last()};
}

QString fmt(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString fmtStats(const Stats &s, const QString &unit, int decimals)
{
    return fmt(s.median, decimals) + QLatin1Char(' ') + unit + QStringLiteral(" (")
           + fmt(s.min, decimals) + QStringLiteral("–") + fmt(s.max, decimals) + QLatin1Char(')');
}

} // namespace bench
