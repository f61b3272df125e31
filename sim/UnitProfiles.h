// Units of each Android generation as real ones answer: a unit's configuration names a profile
// ("profile": "android6", ...) and gets its features, properties, screen and dialect, which the
// configuration's own fields then override. What each profile holds and where it comes from is
// in PROTOCOL.md ("Unit profiles").
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace headunit_sim::UnitProfiles {

// The profiles' names.
QStringList names();

// The unit's configuration with its profile's fields filled in where it gives none (properties
// one by one); false with *error for an unknown profile. A configuration without a profile
// comes back as it was.
bool apply(const QJsonObject &unit, QJsonObject *withProfile, QString *error);

} // namespace headunit_sim::UnitProfiles
