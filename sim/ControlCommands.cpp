#include "ControlCommands.h"

#include "HeadUnit.h"
#include "Simulator.h"

#include <QStringList>

#include <mutex>

namespace headunit_sim {

namespace {

QString applyUnderLock(Simulator &sim, const QStringList &words)
{
    const QString verb = words.value(0);
    // A setting changed at the unit (a person, or the system after a reboot); a value may
    // not hold blanks.
    if (verb == u"setting") {
        if (words.size() != 5)
            return QStringLiteral("usage: setting SERIAL NAMESPACE NAME VALUE");
        HeadUnit *unit = sim.configuredUnit(words.at(1));
        if (!unit)
            return QStringLiteral("no unit %1 in the configuration").arg(words.at(1));
        unit->settings[words.at(2)][words.at(3)] = words.at(4);
        return QString();
    }
    // A unit that was still starting has its system services up: the tools answer again, and
    // sys.boot_completed is 1.
    if (verb == u"ready") {
        if (words.size() != 2)
            return QStringLiteral("usage: ready SERIAL");
        HeadUnit *unit = sim.configuredUnit(words.at(1));
        if (!unit)
            return QStringLiteral("no unit %1 in the configuration").arg(words.at(1));
        if (!unit->starting)
            return QStringLiteral("%1 is not starting").arg(unit->serial);
        unit->starting = false;
        unit->properties.insert(QStringLiteral("sys.boot_completed"), QStringLiteral("1"));
        return QString();
    }
    const bool takesState = verb == u"state";
    const bool stateOptional = verb == u"plug";
    const qsizetype most = takesState || stateOptional ? 3 : 2;
    const qsizetype least = takesState ? 3 : 2;
    static const QStringList verbs{QStringLiteral("plug"),      QStringLiteral("unplug"),
                                   QStringLiteral("authorize"), QStringLiteral("revoke"),
                                   QStringLiteral("offline"),   QStringLiteral("state")};
    if (!verbs.contains(verb))
        return QStringLiteral("unknown command \"%1\"").arg(verb);
    if (words.size() < least || words.size() > most)
        return takesState ? QStringLiteral("usage: state SERIAL STATE")
                          : stateOptional ? QStringLiteral("usage: plug SERIAL [STATE]")
                                          : QStringLiteral("usage: %1 SERIAL").arg(verb);

    HeadUnit *unit = sim.configuredUnit(words.at(1));
    if (!unit)
        return QStringLiteral("no unit %1 in the configuration").arg(words.at(1));

    QString state;
    if (verb == u"authorize")
        state = QStringLiteral("device");
    else if (verb == u"revoke")
        state = QStringLiteral("unauthorized");
    else if (verb == u"offline")
        state = QStringLiteral("offline");
    else
        state = words.value(2);
    if (!state.isEmpty() && !HeadUnit::isKnownState(state))
        return QStringLiteral("unknown state \"%1\"").arg(state);

    if (verb == u"plug") {
        if (unit->present)
            return QStringLiteral("%1 is plugged in already").arg(unit->serial);
        unit->plugIn(sim.takeTransportId());
    } else if (!unit->present) {
        return QStringLiteral("%1 is not plugged in").arg(unit->serial);
    } else if (verb == u"unplug") {
        unit->unplug();
    }
    if (!state.isEmpty())
        unit->state = state;
    return QString();
}

} // namespace

QString applyControlCommand(Simulator &sim, const QString &line)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    std::lock_guard lock(sim.mutex());
    const QString error = applyUnderLock(sim, words);
    if (error.isEmpty()) {
        sim.saveRecord();
        sim.unitsChanged();
    }
    return error;
}

} // namespace headunit_sim
