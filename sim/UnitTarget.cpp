/*
 * Turns the target string of a host request into a lookup on the simulator, choosing the search by
 * the string's form, and picks the serial that the request log records for that target.
 */
#include "UnitTarget.h"

namespace headunit_sim {

namespace {

bool namesNoSerial(const QString &target)
{
    return target.startsWith(QLatin1String("id:")) || target == u"any" || target == u"usb"
        || target == u"local";
}

} // namespace

UnitLookup lookupTarget(Simulator &sim, const QString &target, bool requireOnline)
{
    if (target.startsWith(QLatin1String("id:")))
        return sim.findByTransportId(target.mid(3).toULongLong(), requireOnline);
    if (target == u"any" || target == u"usb" || target == u"local")
        return sim.findAny(target, requireOnline);
    return sim.findBySerial(target, requireOnline);
}

QString loggedSerial(const QString &target, const UnitLookup &lookup)
{
    if (lookup.unit)
        return lookup.unit->serial;
    // A target such as "id:5" or "usb" holds no serial of its own, so nothing is logged for it
    // when no unit matched.
    if (namesNoSerial(target))
        return QString();
    return target;
}

} // namespace headunit_sim
