/*
 * Reads one request of adb's host protocol as a client sends it and turns it into a ClientRequest:
 * a host command, a transport selection, a wait-for, or a unit service to pass on once a transport
 * is chosen. parseClientRequest first strips the host-serial:, host-transport-id:, host-usb:,
 * host-local: or host: prefix into a TransportTarget, then names the command; selection and
 * waitFor handle the longer forms. targetRefusal checks a target against the link's one unit, and
 * hex4, okay, okayWith and failWith build OKAY/FAIL answers with a four-hex-digit length.
 */
#include "ClientRequest.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace pelmar::pair {
namespace {

bool consumePrefix(std::string_view &text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool parseNumber(std::string_view text, uint64_t &value)
{
    if (text.empty())
        return false;
    // Rejects empty text, any trailing character ("12a") and values too large for 64 bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Splits "SERIAL:COMMAND" as adb's parse_host_service does: a serial may be HOST:PORT
// (or [IPv6]:PORT, or carry tcp:, usb:, product:, model:, device:), so a colon followed by
// digits and another colon still belongs to the serial.
bool splitSerial(std::string_view text, std::string_view &serial, std::string_view &command)
{
    size_t at = 0;
    for (const std::string_view prefix : {"usb:", "product:", "model:", "device:"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            // For these forms the serial ends at the first colon after the prefix: "usb:1-2:kill"
            // gives serial "usb:1-2" and command "kill".
            const size_t colon = text.find(':', prefix.size());
            if (colon == std::string_view::npos)
                return false;
            serial = text.substr(0, colon);
            command = text.substr(colon + 1);
            return !serial.empty() && !command.empty();
        }
    }
    if (text.substr(0, 4) == "tcp:" || text.substr(0, 4) == "udp:")
        at = 4;
    if (at < text.size() && text[at] == '[') {
        const size_t close = text.find(']', at);
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        at = close + 2;
    } else {
        const size_t colon = text.find(':', at);
        if (colon == std::string_view::npos)
            return false;
        at = colon + 1;
    }
    // At a port or at the command: a port is digits up to the next colon.
    const size_t next = text.find(':', at);
    if (next != std::string_view::npos) {
        bool digits = true;
        for (size_t i = at; i < next; ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
        // In "phone:5555:features", at is 6 and "5555" is all digits, so at moves to 11 and the
        // serial is "phone:5555"; "phone:features" has no further colon, so the serial is "phone";
        // "phone:abc:def" gives "phone" and command "abc:def".
        if (digits)
            at = next + 1;
    }
    // at - 1 is the colon before the command, which belongs to neither half.
    serial = text.substr(0, at - 1);
    command = text.substr(at);
    return !serial.empty() && !command.empty();
}

ClientRequest selection(std::string_view service)
{
    ClientRequest request;
    request.kind = RequestKind::Select;
    TransportTarget &target = request.target;
    if (consumePrefix(service, "tport:")) {
        // Only the tport: forms answer with the transport id; any word after tport: other than
        // serial:, usb or local leaves the target as it was built.
        request.answersTransportId = true;
        if (consumePrefix(service, "serial:")) {
            target.kind = TransportTarget::Kind::Serial;
            target.serial = service;
        } else if (service == "usb") {
            target.kind = TransportTarget::Kind::Usb;
        } else if (service == "local") {
            target.kind = TransportTarget::Kind::Local;
        }
        return request;
    }
    if (consumePrefix(service, "transport-id:")) {
        if (!parseNumber(service, target.id)) {
            // A transport-id: with no number or with trailing text gets its own kind, not Unknown.
            request.kind = RequestKind::BadTransportId;
            return request;
        }
        target.kind = TransportTarget::Kind::Id;
    } else if (service == "transport-usb") {
        target.kind = TransportTarget::Kind::Usb;
    } else if (service == "transport-local") {
        target.kind = TransportTarget::Kind::Local;
    } else if (consumePrefix(service, "transport:")) {
        target.kind = TransportTarget::Kind::Serial;
        target.serial = service;
    }
    return request;
}

// wait-for-TYPE-STATE, TYPE one of any, usb, local.
bool waitFor(std::string_view name, ClientRequest &request)
{
    if (!consumePrefix(name, "wait-for-"))
        return false;
    TransportTarget::Kind kind = TransportTarget::Kind::Any;
    if (consumePrefix(name, "local"))
        kind = TransportTarget::Kind::Local;
    else if (consumePrefix(name, "usb"))
        kind = TransportTarget::Kind::Usb;
    else if (!consumePrefix(name, "any"))
        return false;
    if (!consumePrefix(name, "-"))
        return false;
    static constexpr std::string_view states[] = {"device",     "recovery", "rescue", "sideload",
                                                  "bootloader", "any",      "disconnect"};
    for (const std::string_view state : states) {
        if (name == state) {
            request.kind = RequestKind::WaitFor;
            request.waitState = state;
            // A target from host-serial: or host-transport-id: names one unit and stays; any other
            // is replaced by TYPE, so host-usb:wait-for-any-device waits for any unit.
            if (request.target.kind != TransportTarget::Kind::Serial
                && request.target.kind != TransportTarget::Kind::Id)
                request.target.kind = kind;
            return true;
        }
    }
    return false;
}

}  // namespace

ClientRequest parseClientRequest(std::string_view request)
{
    ClientRequest parsed;
    std::string_view service = request;
    TransportTarget &target = parsed.target;
    if (consumePrefix(service, "host-serial:")) {
        std::string_view serial;
        if (!splitSerial(service, serial, service))
            return parsed;  // Unknown
        target.kind = TransportTarget::Kind::Serial;
        target.serial = serial;
    } else if (consumePrefix(service, "host-transport-id:")) {
        const size_t colon = service.find(':');
        // "host-transport-id:3:features" gives id 3 and leaves "features"; a missing colon or a
        // non-number returns the request as built.
        if (colon == std::string_view::npos || !parseNumber(service.substr(0, colon), target.id))
            return parsed;
        target.kind = TransportTarget::Kind::Id;
        service.remove_prefix(colon + 1);
    } else if (consumePrefix(service, "host-usb:")) {
        target.kind = TransportTarget::Kind::Usb;
    } else if (consumePrefix(service, "host-local:")) {
        target.kind = TransportTarget::Kind::Local;
    } else if (!consumePrefix(service, "host:")) {
        // Not a host request: a unit's service, which needs a transport selected first.
        parsed.kind = RequestKind::UnitService;
        parsed.service = request;
        return parsed;
    }

    if (service == "kill") {
        parsed.kind = RequestKind::Kill;
    } else if (service.substr(0, 9) == "transport" || service.substr(0, 6) == "tport:") {
        ClientRequest selected = selection(service);
        // A selection names its own target; the prefix's is not used.
        return selected;
    } else if (service == "devices" || service == "devices-l") {
        parsed.kind = RequestKind::Devices;
        parsed.longForm = service == "devices-l";
    } else if (service == "features") {
        parsed.kind = RequestKind::Features;
    } else if (service == "host-features") {
        parsed.kind = RequestKind::HostFeatures;
    } else if (service == "version") {
        parsed.kind = RequestKind::Version;
    } else if (service == "get-serialno") {
        parsed.kind = RequestKind::GetSerialNo;
    } else if (service == "get-devpath") {
        parsed.kind = RequestKind::GetDevpath;
    } else if (service == "get-state") {
        parsed.kind = RequestKind::GetState;
    } else if (service == "track-devices" || service == "track-devices-l") {
        parsed.kind = RequestKind::Track;
        parsed.longForm = service == "track-devices-l";
    } else if (!waitFor(service, parsed)) {
        parsed.kind = RequestKind::Unknown;
    }
    return parsed;
}

std::string targetRefusal(const TransportTarget &target, const std::string &serial,
                          const UnitDescription *unit)
{
    using Kind = TransportTarget::Kind;
    switch (target.kind) {
    case Kind::Id:
        // Only the link's own id is accepted, and only while a unit is there.
        if (unit && target.id == kLinkTransportId)
            return {};
        return "no device with transport id '" + std::to_string(target.id) + "'";
    case Kind::Serial: {
        const bool matches =
            target.serial == serial || target.serial == "tcp:" + serial
            || (unit
                && ((!unit->product.empty() && target.serial == "product:" + unit->product)
                    || (!unit->device.empty() && target.serial == "device:" + unit->device)));
        if (unit && matches)
            return {};
        return "device '" + target.serial + "' not found";
    }
    case Kind::Usb:
        // The link's unit is a network unit, never a USB one.
        return "no devices found";
    case Kind::Local:
        return unit ? std::string() : std::string("no emulators found");
    case Kind::Any:
        return unit ? std::string() : std::string("no devices/emulators found");
    }
    // Reached only for a kind outside the enum's listed values.
    return "no devices/emulators found";
}

std::string hex4(size_t length)
{
    char digits[8];
    // Only the low 16 bits are written, so 11 gives "000b" and 65536 gives "0000"; eight chars
    // leave room for the four digits and the NUL.
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(length & 0xffff));
    return digits;
}

std::string okay()
{
    return "OKAY";
}

std::string okayWith(std::string_view data)
{
    // "hello world" becomes "OKAY000bhello world".
    return "OKAY" + hex4(data.size()) + std::string(data);
}

std::string failWith(std::string_view message)
{
    // "no devices found" becomes "FAIL0010no devices found", the length counting the message's
    // bytes.
    return "FAIL" + hex4(message.size()) + std::string(message);
}

}  // namespace pelmar::pair
