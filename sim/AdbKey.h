// The adb server's RSA key as a unit sees it: the public key that the server offers (AUTH of
// type RSAPUBLICKEY: base64 of adb's 524-byte key structure, a space and "user@host", a NUL),
// and the check that a token was signed with it (PKCS#1 v1.5, the token taken as a SHA-1
// digest, as adb's client signs it).
#pragma once

#include <QByteArray>

namespace headunit_sim {

namespace AdbKey {

// The decoded key structure of an offered key, or an empty array when the text is not one.
QByteArray parsePublicKey(const QByteArray &offered);
// Whether signature is token signed by the private half of key (a parsePublicKey() result).
bool verify(const QByteArray &key, const QByteArray &token, const QByteArray &signature);
// 20 random bytes, as adbd's tokens.
QByteArray newToken();

} // namespace AdbKey

} // namespace headunit_sim
