#pragma once

#include <QString>
#include <optional>

// The SHA-256 digest of a file as 64 lowercase hexadecimal digits, or no value when the file
// cannot be read whole.
std::optional<QString> fileSha256(const QString &path);
