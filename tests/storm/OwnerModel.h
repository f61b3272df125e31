#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace storm {

// How an installation ended, as the owner reads it.
enum class Outcome { Verified, ActivationFailed, InstallFailed };

// What the owner should see, kept from the world and the owner's own acts. Where the storm
// cannot know which of several things happened (a unit gone and back between two looks, a
// misbehaving call), it keeps each possibility, and the window must show one of them.
struct OwnerModel
{
    // The unit the owner is acting on: picked, asked about, or the first entry when nothing
    // was selected. It moves only by the owner's pick, or when it is no longer listed.
    std::optional<QString> selected;
    // The selected unit was not ready at some moment since the last look: a scan may have
    // selected another.
    bool selectionMayHaveMoved = false;
    // The units a scan may have selected since, each by the rule at the moment the listing
    // changed: the unit under installation, else the report's unit, else the first entry.
    QStringList newSelections;
    struct Report
    {
        QString serial;
        QList<Outcome> outcomes;
    };
    // The last installation's report while it lasts: until the owner acts (refresh, another
    // unit picked, another installation) or a scan started after it reads its unit otherwise
    // than it says.
    std::optional<Report> report;
    bool reportMayHaveEnded = false;
    // The unit that the confirmation asked about and that the owner answered "Продолжить" for.
    std::optional<QString> installing;
    // The world moved under the installation, or its unit was gone when the owner answered:
    // what the unit holds afterwards no longer tells how it ended.
    bool installingDisturbed = false;
    QStringList installsBefore;       // install tools started before it
    // Per unit, what its last reading may have shown in the "Перевод" row; empty: the world.
    QMap<QString, QStringList> translationRead;
    // A call made to misbehave since the start: what scans read is no longer known, and the
    // quiet checks before the final one only check that quiet comes.
    bool disturbed = false;
    // A listing or a server call made to misbehave, or the server stopped: a scan may have
    // seen no unit, and the selection may have moved to any unit.
    bool listingDisturbed = false;
};

} // namespace storm
