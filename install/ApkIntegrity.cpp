#include "install/ApkIntegrity.h"

#include "install/ApkDigest.h"

bool apkIsIntact(const QString &apkPath, const QString &expectedSha256)
{
    const std::optional<QString> digest = fileSha256(apkPath);
    return digest.has_value() && *digest == expectedSha256;
}
