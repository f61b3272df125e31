// What a unit's package manager reads of an APK before it installs it: whether the file is a
// zip, whether it holds a binary AndroidManifest.xml, and from that manifest the package's name
// and its minSdkVersion, versionCode and whether an activity is the launcher's; and who signed it
// (the SHA-256 of the signer's certificate, from APK Signature Scheme v2 or v3, or from the
// JAR signature of v1). The refusals a unit prints for each are composed by HeadUnit::install.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace headunit_sim {

struct ApkManifest
{
    enum class Reading {
        Read,            // a zip with a binary manifest naming a package
        NotZip,          // no zip central directory that holds together
        NoManifest,      // a zip without an AndroidManifest.xml entry
        CorruptManifest, // the entry is there, but is no binary XML naming a package (a
                         // text manifest, say, or bytes that do not inflate)
    };
    Reading reading = Reading::NotZip;
    QString packageName;       // <manifest package="...">
    std::optional<int> minSdk; // <uses-sdk android:minSdkVersion>, when a number
    int usesSdkLine = 0;       // the source line of <uses-sdk> kept in the binary XML
    qint64 versionCode = 0;    // <manifest android:versionCode>, 0 when absent
    // An <activity> or <activity-alias> with an intent filter of the launcher's category: what
    // monkey -c android.intent.category.LAUNCHER starts.
    bool launchable = false;
    // SHA-256 (hex) of the first signer's certificate; empty when the APK is not signed (or
    // its signature does not hold together).
    QString signer;
};

// Reads the manifest of an APK image. Never throws; anything that does not hold together is
// one of the refusals above.
ApkManifest readApkManifest(const QByteArray &apk);

} // namespace headunit_sim
