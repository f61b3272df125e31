#pragma once

// Shared by the fuzz targets: decoding of the input and the check of a property.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The bytes as the installer reads the tool's output: UTF-8, invalid sequences replaced.
inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Splits at the first line feed: the head (a key, a service name) and the rest.
inline std::pair<QString, QString> fuzzHeadAndRest(const QString &text)
{
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    if (lf < 0)
        return {text, QString()};
    return {text.left(lf), text.mid(lf + 1)};
}

// The text with every character outside printable ASCII written as \uXXXX, so that a report
// shows blanks, line breaks and NULs.
inline QByteArray fuzzShown(const QString &text)
{
    QByteArray shown = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\')
            shown += char(u);
        else
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
    }
    return shown + "\"";
}

inline QByteArray fuzzShown(const QStringList &list)
{
    QByteArray shown = "[";
    for (qsizetype i = 0; i < list.size(); ++i)
        shown += (i ? ", " : "") + fuzzShown(list.at(i));
    return shown + "]";
}

// A broken property: says which one and with what, then aborts so that libFuzzer records the
// input as a crash.
[[noreturn]] inline void fuzzFail(const char *property, const QByteArray &details)
{
    std::fprintf(stderr, "\n==PROPERTY BROKEN== %s\n%s\n", property, details.constData());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, details)                                                         \
    do {                                                                                       \
        if (!(condition))                                                                      \
            fuzzFail(#condition, (details));                                                   \
    } while (false)
