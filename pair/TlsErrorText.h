#pragma once

// The newest error BoringSSL recorded on this thread, as text for the log.

#include <openssl/err.h>

#include <array>
#include <cstdint>
#include <string>

namespace pelmar::pair {

inline std::string sslErrorText()
{
    const uint32_t error = ERR_peek_last_error();
    if (error == 0)
        return "no TLS error recorded";
    std::array<char, 256> text{};
    ERR_error_string_n(error, text.data(), text.size());
    return text.data();
}

}  // namespace pelmar::pair
