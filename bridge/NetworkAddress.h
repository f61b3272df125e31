#pragma once

#include <QString>

// The address of a head unit in network debugging mode, as the owner types it: an IPv4
// address or a host name, and an optional ":PORT" (1 to 65535; adb takes 5555 without one).
//
// It is checked before it reaches the tool, and only these forms pass. adb would take more
// (it resolves any text it is given and reads "[IPv6]:PORT"), but a head unit's menu shows its
// address as IPv4, and a text that is neither form is a typing slip that the owner should
// see here, in plain words, rather than as a resolver's error. IPv6 is refused on purpose:
// the head units show no IPv6 address, and a link-local one would need the computer's own
// interface name besides.
//
// The address never goes through a shell: it is one argument of its own in the tool's argument
// vector. The check is still strict, so that no text beyond these characters reaches adb at
// all: letters, digits, '.', '-' and one ':'.
enum class AddressProblem {
    None,
    Empty,
    TooLong,       // more than kLongestAddress characters
    Blank,         // a space or another blank inside the address
    NotAllowed,    // a character outside the forms (a shell's metacharacters among them)
    Ipv6,          // an IPv6 address, with or without brackets
    BadIpv4,       // four numbers with dots, but not each 0 to 255 without leading zeros
    BadHostName,   // a label empty, longer than 63, or starting or ending with '-'
    BadPort,       // ':' without digits, or a port outside 1 to 65535
};

// The longest address taken: a host name of 253 characters (the DNS bound), ':' and 5 digits.
inline constexpr qsizetype kLongestAddress = 253 + 1 + 5;

// The port adb connects to when the address names none.
inline constexpr int kDefaultAdbPort = 5555;

struct CheckedAddress
{
    AddressProblem problem = AddressProblem::None;
    // When the address passed: HOST:PORT, the port added when it was left out. This is how adb
    // names the unit in its listing (its serial), what is connected and, at the end,
    // disconnected, and what is remembered.
    QString address;
};

// Blanks at both ends (a pasted address often carries them) are dropped first.
CheckedAddress checkNetworkAddress(const QString &typed);

// What the owner reads in the dialog for a problem; empty for None.
QString addressProblemText(AddressProblem problem);

// Whether a serial of the device listing names a network unit: HOST:PORT, with a port of
// digits. USB units' serials have no ':'.
bool isNetworkSerial(const QString &serial);

// How the computer reaches a unit: by cable, or over the network. The texts that speak of a
// cable, USB or the RSA prompt have a counterpart for a unit on the network.
enum class UnitLink { Usb, Network };

// The link of the unit with this serial, read from the serial (isNetworkSerial).
UnitLink linkOfSerial(const QString &serial);
