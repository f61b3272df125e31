// Qt's own texts in the window are Russian: the context menus of the log (which the guide asks
// the owner to copy) and of the address field, from the translation the build carries and,
// without it, from Qt's own translations folder, as an installed Linux program takes it.
#include "app/QtTranslation.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// The texts of a menu's actions as the owner reads them, without the keyboard marks.
QStringList actionTexts(QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            texts.append(action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0));
    }
    return texts;
}

} // namespace

class QtTranslationTest final : public QObject
{
    Q_OBJECT

private slots:
    void contextMenusReadRussian_data()
    {
        QTest::addColumn<bool>("fromBuild");
        QTest::newRow("carried in the resource directory") << true;
        QTest::newRow("from Qt's translations folder") << false;
    }
    void contextMenusReadRussian()
    {
        QFETCH(bool, fromBuild);
        const QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QVERIFY(installQtTranslation(*qApp, fromBuild ? QStringLiteral(BUILD_RESOURCE_DIR)
                                                      : empty.path()));

        // The log: read-only, as the window makes it.
        QPlainTextEdit log(QStringLiteral("Ошибка установки:"));
        log.setReadOnly(true);
        log.selectAll();
        const std::unique_ptr<QMenu> logMenu(log.createStandardContextMenu());
        const QStringList logTexts = actionTexts(*logMenu);
        QVERIFY2(logTexts.contains(QStringLiteral("Копировать")), qPrintable(logTexts.join(u'|')));
        QVERIFY2(logTexts.contains(QStringLiteral("Выделить всё")), qPrintable(logTexts.join(u'|')));

        // The address field of the dialog.
        QLineEdit address(QStringLiteral("192.168.43.1:5555"));
        const std::unique_ptr<QMenu> addressMenu(address.createStandardContextMenu());
        const QStringList addressTexts = actionTexts(*addressMenu);
        QVERIFY2(addressTexts.contains(QStringLiteral("Вставить")), qPrintable(addressTexts.join(u'|')));
        QVERIFY2(!addressTexts.contains(QStringLiteral("Paste")), qPrintable(addressTexts.join(u'|')));
    }
    void cleanup()
    {
        // Each row installs its own: the translators of the rows before are taken away again.
        const QList<QTranslator *> installed = qApp->findChildren<QTranslator *>();
        for (QTranslator *translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QTEST_MAIN(QtTranslationTest)
#include "tst_qt_translation.moc"
