// The guide's page on pairing by code explains every outcome of pairing and of the installer's
// own link in the window's own words, so that an owner who reads a line in the log finds it
// there.

#include "view/PairingTexts.h"

#include <QFile>
#include <QTest>

class PairingGuideTest final : public QObject
{
    Q_OBJECT

private slots:
    void guideCarriesEveryExplanation()
    {
        QFile guide(QStringLiteral(PELMAR_PAIRING_GUIDE_FILE));
        QVERIFY2(guide.open(QIODevice::ReadOnly), PELMAR_PAIRING_GUIDE_FILE);
        const QString text = QString::fromUtf8(guide.readAll());
        for (PairingOutcome outcome :
             {PairingOutcome::Paired, PairingOutcome::WrongCode, PairingOutcome::Dropped,
              PairingOutcome::Refused, PairingOutcome::NotPairingPort, PairingOutcome::Unreachable,
              PairingOutcome::BadCode, PairingOutcome::KeyError, PairingOutcome::HelperFailed})
            QVERIFY2(text.contains(PairingTexts::explain(outcome)),
                     qPrintable(PairingTexts::explain(outcome)));
        for (LinkOutcome outcome :
             {LinkOutcome::NotPaired, LinkOutcome::NotTls, LinkOutcome::ServiceRefused, LinkOutcome::Refused,
              LinkOutcome::Unreachable, LinkOutcome::Dropped, LinkOutcome::KeyError,
              LinkOutcome::HelperFailed})
            QVERIFY2(text.contains(PairingTexts::explain(outcome)),
                     qPrintable(PairingTexts::explain(outcome)));
    }
};

QTEST_APPLESS_MAIN(PairingGuideTest)
#include "tst_pairing_guide.moc"
