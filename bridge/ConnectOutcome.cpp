#include "bridge/ConnectOutcome.h"

#include "bridge/TextRules.h"

#include <QStringList>

#include <initializer_list>
#include <optional>

namespace {

bool containsAny(const QString &line, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<ConnectOutcome> outcomeOfLine(const QString &line)
{
    if (line.startsWith(QLatin1String("already connected to ")))
        return ConnectOutcome::AlreadyConnected;
    if (line.startsWith(QLatin1String("connected to ")))
        return ConnectOutcome::Connected;
    if (line.startsWith(QLatin1String("failed to authenticate to ")))
        return ConnectOutcome::AwaitingAuthorization;
    if (line.startsWith(QLatin1String("failed to resolve host")))
        return ConnectOutcome::HostNotFound;
    if (line.startsWith(QLatin1String("bad port number")))
        return ConnectOutcome::BadPort;
    if (line == QLatin1String("empty address"))
        return ConnectOutcome::EmptyAddress;
    if (line.startsWith(QLatin1String("failed to connect to"))) {
        if (line.contains(QLatin1String("Connection refused")))
            return ConnectOutcome::Refused;
        if (containsAny(line, {"Name or service not known", "No address associated",
                               "Temporary failure in name resolution"}))
            return ConnectOutcome::HostNotFound;
        // Without a reason after the address: no answer within the tool's 10 s. With one: no
        // route, an unreachable network, a timeout of the system's own.
        const qsizetype reason = line.indexOf(QLatin1String("': "));
        if (reason < 0
            || containsAny(line, {"No route to host", "Network is unreachable", "timed out",
                                  "Host is down"}))
            return ConnectOutcome::Unreachable;
    }
    return std::nullopt;
}

} // namespace

ConnectOutcome connectOutcomeOf(const QString &output)
{
    // The client's own chatter ("* daemon not running; starting now ...") comes first; the
    // outcome is the first line that names one.
    for (const QString &line : splitLines(output)) {
        if (const std::optional<ConnectOutcome> outcome = outcomeOfLine(trimmedText(line)))
            return *outcome;
    }
    return ConnectOutcome::Unknown;
}

bool leavesConnection(ConnectOutcome outcome)
{
    return outcome == ConnectOutcome::Connected
           || outcome == ConnectOutcome::AwaitingAuthorization
           || outcome == ConnectOutcome::Unreachable;
}

QString explainConnectOutcome(ConnectOutcome outcome)
{
    switch (outcome) {
    case ConnectOutcome::Connected:
        return QStringLiteral("Мультимедиа подключена по Wi-Fi. Установщик сам найдёт её и "
                              "покажет её данные.");
    case ConnectOutcome::AlreadyConnected:
        return QStringLiteral("Мультимедиа уже подключена по этому адресу. Если её нет в "
                              "списке, нажмите «Обновить».");
    case ConnectOutcome::AwaitingAuthorization:
        return QStringLiteral("Мультимедиа спрашивает разрешение на отладку: подтвердите "
                              "запрос на её экране. Установщик сам увидит ответ.");
    case ConnectOutcome::Refused:
        return QStringLiteral("Мультимедиа отказала в подключении: отладка по сети выключена "
                              "или порт не тот. Включите «ADB по сети» в меню «Для "
                              "разработчиков» и проверьте порт: «Беспроводная отладка» Android 11 "
                              "с кодом подключения здесь не подойдёт.");
    case ConnectOutcome::Unreachable:
        return QStringLiteral("Мультимедиа не ответила. Проверьте адрес, что компьютер и "
                              "мультимедиа в одной сети Wi-Fi и что включена «ADB по сети», а не "
                              "«Беспроводная отладка» Android 11 с кодом подключения.");
    case ConnectOutcome::HostNotFound:
        return QStringLiteral("Такое имя в сети не найдено. Введите адрес IPv4, который "
                              "показывает мультимедиа, например 192.168.43.1.");
    case ConnectOutcome::BadPort:
        return QStringLiteral("Порт указан неверно. Обычно это 5555: его показывает меню «Для "
                              "разработчиков» рядом с адресом.");
    case ConnectOutcome::EmptyAddress:
        return QStringLiteral("Адрес не указан. Введите адрес, который показывает "
                              "мультимедиа.");
    case ConnectOutcome::Unknown:
        break;
    }
    return QStringLiteral("Подключиться не удалось. Проверьте адрес и сеть Wi-Fi и "
                          "попробуйте ещё раз.");
}

QString connectLog(const QString &toolOutput, ConnectOutcome outcome)
{
    QString log = boundedLogText(trimmedText(toolOutput));
    if (!log.isEmpty())
        log += QStringLiteral("\n\n");
    return log + explainConnectOutcome(outcome);
}
