#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Units in «Отладка по Wi-Fi» as the local network announces them, read from what Avahi's own
// browser, avahi-browse, prints.
//
// A unit in that mode announces two DNS-SD services under one instance name: adbd registers
// `_adb-tls-connect._tcp` (its TLS debugging port) while wireless debugging is on, and the
// system's pairing screen registers `_adb-tls-pairing._tcp` (its pairing port) while
// «Подключить устройство с помощью кода подключения» is open. Both use the unit's guid, kept in
// persist.adb.wifi.guid and made by adbd as "adb-" + ro.serialno + "-" + six random letters
// and digits (daemon/mdns.cpp, ReadDeviceGuid); so the two are paired by instance name.
//
// avahi-browse --parsable --resolve prints one line per event (avahi-utils/avahi-browse.c):
//   +;IFACE;PROTO;NAME;TYPE;DOMAIN                                a service appeared
//   -;IFACE;PROTO;NAME;TYPE;DOMAIN                                a service went away
//   =;IFACE;PROTO;NAME;TYPE;DOMAIN;HOST;ADDRESS;PORT;TXT          a service resolved
// once per interface and protocol the service was seen on. NAME is escaped as
// avahi_escape_label does: '.' and '\' as "\." and "\\", every other byte outside letters,
// digits, '-' and '_' as '\' and three decimal digits ("\032" for a space, UTF-8 byte by byte),
// so it never holds ';'. TXT, the last field, may. Errors (the daemon is not running) go to
// standard error as prose, which no line form matches.

inline constexpr char kPairingServiceType[] = "_adb-tls-pairing._tcp";
inline constexpr char kConnectServiceType[] = "_adb-tls-connect._tcp";

struct AnnouncedUnit
{
    // The instance name, unescaped: adbd's "adb-SERIAL-xxxxxx".
    QString name;
    // HOST:PORT, each empty when the unit does not announce that service (a unit not on its
    // pairing screen announces only its debugging port). Only IPv4 addresses are given: the
    // address field of the Wi-Fi dialog takes no other (bridge/NetworkAddress.h), and a unit's
    // «Отладка по Wi-Fi» screen shows IPv4 too.
    QString pairingAddress;
    QString connectAddress;

    friend bool operator==(const AnnouncedUnit &, const AnnouncedUnit &) = default;
};

// The argument vector that browses one service type once: resolved, in the parsable form,
// ending by itself once the network has answered, with the service types as they are (no
// lookup in Avahi's database of type descriptions, which would rename a type it knows).
QStringList avahiBrowseArguments(const QString &serviceType);

// The units in avahi-browse's output (of one run or of several, one after the other), in the
// order their names first resolved. A service that went away ('-') after it resolved counts no
// more. Of several addresses of one service, the first IPv4 address that is not a loopback
// address is taken (a service of this computer itself resolves on "lo" as 127.0.0.1 too);
// a loopback address only when there is no other. A unit with neither address is left out.
QList<AnnouncedUnit> announcedUnits(const QString &browseOutput);

// An instance name as avahi-browse printed it, unescaped; empty when the escapes are not
// avahi's or the bytes are not UTF-8.
QString unescapedServiceName(const QString &escaped);
