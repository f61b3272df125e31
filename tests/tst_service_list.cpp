#include "bridge/ServiceList.h"

#include <QTest>

namespace {
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
// The same component as Android also stores it (ComponentName.flattenToShortString), the class
// relative to the package: Android writes this form itself when it rewrites the list.
const QString kShortService = QStringLiteral("ru.pelmar.vazodudaz/.GeneralTranslationService");
}

class ServiceListTest final : public QObject
{
    Q_OBJECT

private slots:
    void serviceIsActive_data()
    {
        QTest::addColumn<QString>("services");
        QTest::addColumn<QString>("accessibilitySwitch");
        QTest::addColumn<bool>("active");
        QTest::newRow("one of several, switch on") << "a/b.C:" + kService + ":d/e.F" << "1" << true;
        QTest::newRow("listed, switch off") << kService << "0" << false;
        QTest::newRow("listed, switch null") << kService << "null" << false;
        QTest::newRow("only part of a longer piece") << kService + "X" << "1" << false;
        QTest::newRow("unset list") << "null" << "1" << false;
        QTest::newRow("empty list") << "" << "1" << false;
        QTest::newRow("short form, switch on") << "a/b.C:" + kShortService << "1" << true;
        QTest::newRow("short form, switch off") << kShortService << "0" << false;
        QTest::newRow("short form of another package's class")
            << "ru.pelmar.other/.GeneralTranslationService" << "1" << false;
    }
    void serviceIsActive()
    {
        QFETCH(QString, services);
        QFETCH(QString, accessibilitySwitch);
        QFETCH(bool, active);
        QCOMPARE(::serviceIsActive(services, accessibilitySwitch, kService), active);
    }

    void compose_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << "null" << kService;
        QTest::newRow("empty") << "" << kService;
        QTest::newRow("missing-value dash") << "\u2014" << kService;
        QTest::newRow("two others") << "a.b/a.b.A:c.d/c.d.B" << "a.b/a.b.A:c.d/c.d.B:" + kService;
        QTest::newRow("empty pieces dropped") << "a.b/a.b.A::c.d/c.d.B:" << "a.b/a.b.A:c.d/c.d.B:" + kService;
        QTest::newRow("already holds the service")
            << "a.b/a.b.A:" + kService + ":c.d/c.d.B" << "a.b/a.b.A:" + kService + ":c.d/c.d.B";
        QTest::newRow("already holds it, empty pieces dropped")
            << ":" + kService + "::" << kService;
        QTest::newRow("duplicates stay") << "a.b/a.b.A:a.b/a.b.A" << "a.b/a.b.A:a.b/a.b.A:" + kService;
        QTest::newRow("inner class with dollar")
            << "com.example/com.example.Outer$Inner" << "com.example/com.example.Outer$Inner:" + kService;
        QTest::newRow("short class form") << "com.example/.Service" << "com.example/.Service:" + kService;
        QTest::newRow("a longer piece is not the service")
            << kService + "X" << kService + "X:" + kService;
        QTest::newRow("holds the short form: nothing appended")
            << "a.b/a.b.A:" + kShortService << "a.b/a.b.A:" + kShortService;
    }
    void compose()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const std::optional<QString> composed = composeServicesList(answer, kService);
        QVERIFY(composed.has_value());
        QCOMPARE(*composed, expected);
    }

    // The composition in reverse: every occurrence of our service goes, every other entry stays
    // exactly as it was, in its order.
    void withoutService_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ours first") << kService + ":a.b/a.b.A:c.d/c.d.B" << true << "a.b/a.b.A:c.d/c.d.B";
        QTest::newRow("ours last") << "a.b/a.b.A:c.d/c.d.B:" + kService << true << "a.b/a.b.A:c.d/c.d.B";
        QTest::newRow("ours in the middle") << "a.b/a.b.A:" + kService + ":c.d/c.d.B" << true
                                            << "a.b/a.b.A:c.d/c.d.B";
        QTest::newRow("ours alone") << kService << true << "";
        QTest::newRow("ours twice") << kService + ":a.b/a.b.A:" + kService << true << "a.b/a.b.A";
        QTest::newRow("ours twice, nothing else") << kService + ":" + kService << true << "";
        QTest::newRow("next to a dollar name")
            << "com.example/com.example.Outer$Inner:" + kService + ":com.x/.S$1" << true
            << "com.example/com.example.Outer$Inner:com.x/.S$1";
        QTest::newRow("empty entries") << "::a.b/a.b.A::" + kService + "::c.d/c.d.B:" << true
                                       << "a.b/a.b.A:c.d/c.d.B";
        QTest::newRow("others' duplicates stay") << "a.b/a.b.A:" + kService + ":a.b/a.b.A" << true
                                                 << "a.b/a.b.A:a.b/a.b.A";
        QTest::newRow("a longer piece is not ours") << kService + "X:" + kService << true << kService + "X";
        QTest::newRow("ours only as a prefix of another") << kService + "X" << false << kService + "X";
        QTest::newRow("others only") << "c.d/c.d.B:a.b/a.b.A" << false << "c.d/c.d.B:a.b/a.b.A";
        QTest::newRow("null") << "null" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("short form alone") << kShortService << true << "";
        QTest::newRow("both forms, among others")
            << "a.b/a.b.A:" + kShortService + ":c.d/.B:" + kService << true << "a.b/a.b.A:c.d/.B";
        QTest::newRow("short form of a longer class is not ours")
            << kShortService + "X" << false << kShortService + "X";
    }

    // Two pieces name one component when Android reads them as one.
    void sameComponent_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("component");
        QTest::addColumn<bool>("same");
        QTest::newRow("short and full") << kShortService << kService << true;
        QTest::newRow("full and short") << kService << kShortService << true;
        QTest::newRow("both short") << "a.b/.C" << "a.b/.C" << true;
        QTest::newRow("short form in another package") << "a.c/.C" << "a.b/a.b.C" << false;
        QTest::newRow("a class of another package, whole") << "a.b/x.y.C" << "a.b/.C" << false;
        QTest::newRow("nested package") << "a.b/.c.D" << "a.b/a.b.c.D" << true;
    }
    void sameComponent()
    {
        QFETCH(QString, piece);
        QFETCH(QString, component);
        QFETCH(bool, same);
        QCOMPARE(::sameComponent(piece, component), same);
    }
    void withoutService()
    {
        QFETCH(QString, answer);
        QFETCH(bool, named);
        QFETCH(QString, expected);
        QCOMPARE(listNamesService(answer, kService), named);
        const std::optional<QString> written = listWithoutService(answer, kService);
        QVERIFY(written.has_value());
        QCOMPARE(*written, expected);
    }

    void answersThatAreNotAList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("tool error") << "error: device 'HU1' not found";
        QTest::newRow("tool error naming our service")
            << "error: closed while reading " + kService;
        QTest::newRow("daemon failure") << "adb: failed to check server version: cannot connect to daemon";
        QTest::newRow("shell complaint") << "/system/bin/sh: settings: not found";
        QTest::newRow("java exception") << "Exception occurred while executing 'get':";
        QTest::newRow("one good piece, one bad") << "a.b/a.b.A:not a component";
        QTest::newRow("no slash") << "a.b.A";
        QTest::newRow("empty class") << "a.b/";
        QTest::newRow("empty package") << "/a.b.A";
        QTest::newRow("two slashes") << "a/b/c";
        QTest::newRow("quote inside") << "a.b/a.b.A'x";
        QTest::newRow("line break inside") << "a.b/a.b.A\nb.c/b.c.D";
        QTest::newRow("blank inside") << "a.b/a.b.A b.c/b.c.D";
    }
    void answersThatAreNotAList()
    {
        QFETCH(QString, answer);
        QVERIFY(!isServicesList(answer));
        QVERIFY(!composeServicesList(answer, kService).has_value());
        QVERIFY(!listWithoutService(answer, kService).has_value());
        QVERIFY(!listNamesService(answer, kService));
    }
};

QTEST_APPLESS_MAIN(ServiceListTest)
#include "tst_service_list.moc"
