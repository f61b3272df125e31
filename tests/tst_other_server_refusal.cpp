// A road's commands in front of the gate when another program's adb server of another version
// (40; the carried client speaks 41) takes the port between two of them: the gate refuses that
// command and every later one, and the road runs none after the first refusal. What a road read
// from a refusal is no unit's answer: a removal's read-back says nothing of the unit, so the
// unit's record keeps what was read before; an installation whose install went through keeps
// the app on the unit's record.
#include "bridge/OtherServerRefusal.h"
#include "install/InstallWorkflow.h"
#include "install/RemovalWorkflow.h"
#include "view/OperationState.h"

#include <QTest>

namespace {

const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
// What the unit holds: our service between two others, the switch on, the app installed.
const QString kList = QStringLiteral("com.example/.A:") + kService + QStringLiteral(":a.b/.Reader");

// The gate in front of that unit: it answers as the unit does until the other program's server
// is on the port, from the command numbered refusedAt (0: the first) on; then it refuses.
class ReplacedServerGate final : public CommandRunner
{
public:
    explicit ReplacedServerGate(qsizetype refusedAt) : m_refusedAt(refusedAt) {}

    CommandResult run(const QStringList &arguments) override
    {
        calls.append(arguments);
        if (calls.size() > m_refusedAt)
            return {kGateRefusedStatus, otherServerRefusal(40)};
        const QString line = arguments.join(QLatin1Char(' '));
        if (line.contains(QStringLiteral("settings get secure enabled_accessibility_services")))
            return {0, kList + QLatin1Char('\n')};
        if (line.contains(QStringLiteral("settings get secure accessibility_enabled")))
            return {0, QStringLiteral("1\n")};
        if (line.contains(QStringLiteral("settings put")) || line.contains(QStringLiteral("monkey")))
            return {0, QString()};
        if (arguments.contains(QStringLiteral("install")) || arguments.contains(QStringLiteral("uninstall")))
            return {0, QStringLiteral("Success\n")};
        if (line.contains(QStringLiteral("pm path")))
            return {0, QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk\n")};
        return {1, QStringLiteral("error: unexpected call ") + line + QLatin1Char('\n')};
    }

    QList<QStringList> calls;

private:
    qsizetype m_refusedAt;
};

} // namespace

class OtherServerRefusalTest final : public QObject
{
    Q_OBJECT

private slots:
    void refusalIsRecognized()
    {
        QCOMPARE(otherServerVersionOf({kGateRefusedStatus, otherServerRefusal(40)}), std::optional(40));
        // The same words from a unit's shell, or the status without them, are no refusal.
        QCOMPARE(otherServerVersionOf({0, otherServerRefusal(40)}), std::nullopt);
        QCOMPARE(otherServerVersionOf({kGateRefusedStatus, QStringLiteral("error: closed")}),
                 std::nullopt);
    }

    // refusedAt: the removal's command that the gate refuses first: the list read, the write
    // without our service, the uninstall, the read-back of the package.
    void removalStopsAtTheRefusal_data()
    {
        QTest::addColumn<int>("refusedAt");
        QTest::newRow("the list read refused") << 0;
        QTest::newRow("the write refused") << 1;
        QTest::newRow("the uninstall refused") << 2;
        QTest::newRow("the read-back refused") << 3;
    }
    void removalStopsAtTheRefusal()
    {
        QFETCH(int, refusedAt);
        ReplacedServerGate gate(refusedAt);
        StopAtOtherServer road(gate);
        const RemovalOutcome outcome = removeTranslation(road, QStringLiteral("HU1"), kPackage, kService);

        QCOMPARE(road.otherServerVersion(), std::optional(40));
        // Nothing after the first refusal reached the gate.
        QCOMPARE(gate.calls.size(), qsizetype(refusedAt + 1));
        QVERIFY(!outcome.removed());
        // Read from refusals, the read-back tells nothing of the unit: its record stays as the
        // last scan read it (the app installed and its service on).
        const std::optional<RemovalReadBack> &found = outcome.readBack;
        OperationState operations;
        QVERIFY(operations.startRemoval(QStringLiteral("HU1")));
        QCOMPARE(operations.finishRemoval(found ? found->packageThere : std::nullopt,
                                          found ? found->serviceListed : std::nullopt),
                 std::nullopt);
    }

    // refusedAt: the installation's command that the gate refuses first. An install that went
    // through left the app on the unit, whatever was refused after it.
    void installationStopsAtTheRefusal_data()
    {
        QTest::addColumn<int>("refusedAt");
        QTest::addColumn<bool>("appInstalled");
        QTest::newRow("the install refused") << 0 << false;
        QTest::newRow("the list read after the install refused") << 1 << true;
        QTest::newRow("the switch's write refused") << 3 << true;
    }
    void installationStopsAtTheRefusal()
    {
        QFETCH(int, refusedAt);
        QFETCH(bool, appInstalled);
        ReplacedServerGate gate(refusedAt);
        StopAtOtherServer road(gate);
        const InstallOutcome outcome = installAndActivate(road, QStringLiteral("HU1"),
                                                          QStringLiteral("/tmp/app.apk"), kPackage,
                                                          kService);
        QCOMPARE(road.otherServerVersion(), std::optional(40));
        QCOMPARE(gate.calls.size(), qsizetype(refusedAt + 1));
        QCOMPARE(outcome.appInstalled(), appInstalled);
        QVERIFY(!outcome.verified);
    }
};

QTEST_GUILESS_MAIN(OtherServerRefusalTest)
#include "tst_other_server_refusal.moc"
