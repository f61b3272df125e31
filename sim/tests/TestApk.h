// APKs for the simulator's tests, packed with aapt from the development APK's sources
// (resources/apk) as the build packs the one it carries (cmake/MakeApk.cmake): the development
// APK itself, or its manifest changed (another package, another minSdkVersion), or made larger
// with a stored asset; signed with the build's development key, another key, or not at all.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace headunit_sim_tests {

struct TestApkRecipe
{
    // Replacements in the manifest's text, each of which must find its text.
    QList<QPair<QString, QString>> manifestEdits;
    // A stored asset of this many patterned bytes (0: none).
    qint64 assetBytes = 0;
    // Who signs it: the development key (as the build signs the development APK), another
    // development key (a signer other than the installed package's), or nobody.
    enum class Signer { Development, Other, Unsigned };
    Signer signer = Signer::Development;
};

// Packs the APK as dir/name.apk; returns its bytes, or an empty array and *error.
QByteArray makeTestApk(const QString &dir, const QString &name, const TestApkRecipe &recipe,
                       QString *error);

// A zip of stored entries, as written by any zip tool: for files that are zips but not APKs.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &entries);

} // namespace headunit_sim_tests
