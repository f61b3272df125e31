#pragma once

// How the adb server names a unit it holds a transport to: what it takes from the unit's CNXN
// banner ("device::ro.product.name=P;ro.product.model=M;ro.product.device=D;features=F", adb's
// parse_banner) and the lines of `host:devices` / `host:devices-l` (adb's append_transport).

#include <string>
#include <vector>

namespace pelmar::pair {

// The id a linked unit's transport has: the link serves one unit, whose transport is the first.
inline constexpr unsigned kLinkTransportId = 1;

struct UnitDescription
{
    std::string state;  // "device", "recovery", ... from the banner's first word
    std::string product;
    std::string model;
    std::string device;
    std::string features;  // as the banner lists them, joined with commas
};

UnitDescription describeUnit(const std::string &banner);

// The listing for serial: one line while linked (unit not null), nothing while down.
// Short: "SERIAL\tSTATE\n"; long: the serial padded to 22 columns, a space, the state, then
// " product:P model:M device:D" (each only when known; the model's characters other than
// letters and digits become '_') and " transport_id:1". A network unit has no device path.
std::string listingOf(const std::string &serial, const UnitDescription *unit, bool longForm);

}  // namespace pelmar::pair
