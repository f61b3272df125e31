#pragma once

#include <QList>
#include <QString>

namespace bench {

// One line of the table.
struct Row
{
    QString measure, ours, baseline, ratio, target;
    bool met = false;
    // Replaces the plain "yes" / "**no**" of the last column when set (per repetition).
    QString metText = {};
};

// The rows in the order they were measured; printed as a Markdown table on stdout.
class Report
{
public:
    // Also says the row on stderr as it comes.
    void add(Row row);
    void print(int repetitions) const;

private:
    QList<Row> m_rows;
    int m_missed = 0;
};

} // namespace bench
