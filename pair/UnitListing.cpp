/*
 * Turns a unit's CNXN banner into a UnitDescription, and a UnitDescription into one line of a
 * device listing. describeUnit splits the banner on ':' and reads its third piece as ';'-separated
 * key=value properties. listingOf lays out the serial, the state and whichever properties are
 * known, passing each through sanitized().
 */
#include "UnitListing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pelmar::pair {
namespace {

// Keeps empty pieces, so "a::b" gives "a", "", "b", and an empty text gives one empty piece; the
// result is never empty.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        pieces.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            return pieces;
        begin = end + 1;
    }
}

// adb's sanitize(): a newline never goes into a listing; the model keeps letters and digits.
std::string sanitized(std::string value, bool alphanumeric)
{
    std::replace_if(
        value.begin(), value.end(),
        [alphanumeric](char c) {
            // With alphanumeric, every character that is not a letter or digit becomes '_';
            // otherwise only a newline does.
            return alphanumeric ? !std::isalnum(static_cast<unsigned char>(c)) : c == '\n';
        },
        '_');
    return value;
}

void appendInfo(std::string &line, const char *key, const std::string &value, bool alphanumeric)
{
    if (value.empty())
        return;
    line += ' ';
    line += key;
    line += sanitized(value, alphanumeric);
}

}  // namespace

UnitDescription describeUnit(const std::string &banner)
{
    UnitDescription unit;
    const std::vector<std::string> pieces = split(banner, ':');
    // For "device::ro.product.model=M" the pieces are "device", "" and the property list. A
    // property that does not split into exactly two parts is skipped, such as one with no '=' or a
    // value holding '='.
    if (pieces.size() > 2) {
        for (const std::string &property : split(pieces[2], ';')) {
            const std::vector<std::string> keyValue = split(property, '=');
            if (keyValue.size() != 2)
                continue;
            if (keyValue[0] == "ro.product.name")
                unit.product = keyValue[1];
            else if (keyValue[0] == "ro.product.model")
                unit.model = keyValue[1];
            else if (keyValue[0] == "ro.product.device")
                unit.device = keyValue[1];
            else if (keyValue[0] == "features")
                unit.features = keyValue[1];
        }
    }
    // Safe to index, since split always returns at least one piece; a banner with no ':' is its
    // own type, and any type not listed is shown as "host".
    const std::string &type = pieces[0];
    const bool known = type == "device" || type == "bootloader" || type == "recovery"
                       || type == "sideload" || type == "rescue";
    unit.state = known ? type : "host";
    return unit;
}

std::string listingOf(const std::string &serial, const UnitDescription *unit, bool longForm)
{
    if (!unit)
        return {};
    if (!longForm)
        return serial + '\t' + unit->state + '\n';
    std::string line = serial;
    // A 16-character serial gets six spaces of padding plus the separating space; a serial of 22
    // or more characters is not padded.
    if (line.size() < 22)
        line.append(22 - line.size(), ' ');
    line += ' ';
    line += unit->state;
    appendInfo(line, "product:", unit->product, false);
    appendInfo(line, "model:", unit->model, true);
    appendInfo(line, "device:", unit->device, false);
    line += " transport_id:" + std::to_string(kLinkTransportId);
    return line + '\n';
}

}  // namespace pelmar::pair
