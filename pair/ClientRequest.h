#pragma once

// What an adb client asks of its server on one connection (adb's sockets.cpp
// smart_socket_enqueue, adb.cpp handle_host_request, services.cpp host_service_to_socket),
// parsed from the request's text (after its four hex digits of length), and the server's
// framing of answers. Pure: no sockets.
//
//   host:version, host:kill, host:devices[-l], host:track-devices[-l], host:host-features
//   host[-serial:S|-transport-id:N|-usb|-local]:features|get-state|get-serialno|get-devpath
//   host[-serial:S|...]:wait-for-TYPE-STATE
//   host:tport:serial:S | host:tport:any|usb|local          OKAY + 8-byte transport id
//   host:transport:S | host:transport-id:N | host:transport-any|usb|local     OKAY
//   anything else after a transport selection: a service of the unit (one adb stream)

#include "UnitListing.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::pair {

struct TransportTarget
{
    enum class Kind { Any, Usb, Local, Serial, Id } kind = Kind::Any;
    std::string serial;
    uint64_t id = 0;
};

enum class RequestKind {
    Version,
    Kill,
    Devices,        // longForm: host:devices-l
    Track,          // longForm: host:track-devices-l
    HostFeatures,
    Features,
    GetState,
    GetSerialNo,
    GetDevpath,
    WaitFor,        // waitState: "device", "any", "disconnect", ...
    Select,         // answersTransportId: the tport: form
    UnitService,    // service: the request as it came, for the unit
    Unknown,        // "unknown host service"
    BadTransportId, // "invalid transport id"
};

struct ClientRequest
{
    RequestKind kind = RequestKind::Unknown;
    TransportTarget target;
    bool longForm = false;
    bool answersTransportId = false;
    std::string waitState;
    std::string service;
};

// A request on a connection that has not selected a transport yet.
ClientRequest parseClientRequest(std::string_view request);

// Why target does not reach the unit serial, in the real server's words (acquire_one_transport);
// empty when it does. unit: null while the link is down (no transport at all).
std::string targetRefusal(const TransportTarget &target, const std::string &serial,
                          const UnitDescription *unit);

// The server's framing: "OKAY", "OKAY" + four hex digits + data, "FAIL" + four hex digits +
// message.
std::string okay();
std::string okayWith(std::string_view data);
std::string failWith(std::string_view message);
// Four lowercase hex digits of a length, as the requests and answers carry it.
std::string hex4(size_t length);

}  // namespace pelmar::pair
