#include "Report.h"

#include "Log.h"

#include <cstdio>
#include <utility>

namespace bench {

void Report::add(Row row)
{
    if (!row.met)
        ++m_missed;
    progress(row.measure + QStringLiteral(": ") + row.ours + QStringLiteral(" vs ") + row.baseline);
    m_rows.append(std::move(row));
}

void Report::print(int repetitions) const
{
    std::printf("| measure | installer: median (min–max) | baseline: median (min–max) | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row &row : m_rows) {
        const QString met = !row.metText.isEmpty() ? row.metText
                            : row.met              ? QStringLiteral("yes")
                                                   : QStringLiteral("**no**");
        std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(row.measure),
                    qPrintable(row.ours), qPrintable(row.baseline), qPrintable(row.ratio),
                    qPrintable(row.target), qPrintable(met));
    }
    std::printf("\nRepetitions: %d. Targets missed: %d.\n", repetitions, m_missed);
    std::fflush(stdout);
}

} // namespace bench
