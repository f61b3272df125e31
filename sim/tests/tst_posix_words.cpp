/*
 * Table-driven checks of splitPosixWords, which turns one command line into words the way a POSIX
 * shell would after quoting, backslash escapes, comment removal and parameter expansion. In these
 * rows every name expands as unset. Each split row pairs a line with the exact word list it must
 * yield, and the ok flag must come back true. Each unbalanced row is a line the splitter must
 * reject by setting ok to false. The data functions only fill QTest tables, and QTest runs split
 * and unbalanced once per row under that row's name.
 */
#include "PosixWords.h"

#include <QTest>

using namespace headunit_sim;

class TestPosixWords : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void unbalanced_data();
    void unbalanced();
};

void TestPosixWords::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("plain words") << u"settings get secure x"_qs
                                 << QStringList{u"settings"_qs, u"get"_qs, u"secure"_qs, u"x"_qs};
    QTest::newRow("runs of blanks and tabs") << u"  a \t b  "_qs << QStringList{u"a"_qs, u"b"_qs};
    // A null QString stands for the empty line. It and a line of only blanks yield no words,
    // whereas the quoted empty strings further down each yield one empty word.
    QTest::newRow("empty line") << QString() << QStringList{};
    QTest::newRow("only blanks") << u" \t\n "_qs << QStringList{};
    QTest::newRow("single quotes keep blanks") << u"echo 'two words'"_qs
                                               << QStringList{u"echo"_qs, u"two words"_qs};
    QTest::newRow("single quotes keep $ and backslash") << u"'a:b$c' 'x\\y'"_qs
                                                        << QStringList{u"a:b$c"_qs, u"x\\y"_qs};
    // This is the usual way to put a quote inside single quotes: close the quote, add an escaped
    // quote, then reopen. The three parts join into one word, giving it's.
    QTest::newRow("quote-escape-quote sequence") << u"'it'\\''s'"_qs << QStringList{u"it's"_qs};
    QTest::newRow("adjacent quoted parts join") << u"a'b'\"c\"d"_qs << QStringList{u"abcd"_qs};
    QTest::newRow("empty single-quoted word") << u"put k ''"_qs
                                              << QStringList{u"put"_qs, u"k"_qs, QString()};
    QTest::newRow("empty double-quoted word") << u"\"\" x"_qs << QStringList{QString(), u"x"_qs};
    // Because $c is unset it adds nothing, so a:b$c gives a:b. An unquoted word that expands to
    // nothing disappears entirely, while a quoted one stays as an empty word.
    QTest::newRow("unquoted $NAME vanishes inside a word") << u"a:b$c"_qs << QStringList{u"a:b"_qs};
    QTest::newRow("unquoted ${NAME} vanishes") << u"x${HOME}y"_qs << QStringList{u"xy"_qs};
    QTest::newRow("lone $var word is removed") << u"echo $x end"_qs
                                               << QStringList{u"echo"_qs, u"end"_qs};
    QTest::newRow("$ in double quotes expands") << u"\"a:b$c\""_qs << QStringList{u"a:b"_qs};
    QTest::newRow("quoted empty expansion keeps word") << u"\"$x\" y"_qs
                                                       << QStringList{QString(), u"y"_qs};
    QTest::newRow("escaped $ in double quotes") << u"\"a\\$c\""_qs << QStringList{u"a$c"_qs};
    QTest::newRow("other backslash in double quotes stays") << u"\"a\\nb\""_qs
                                                            << QStringList{u"a\\nb"_qs};
    QTest::newRow("escaped quote in double quotes") << u"\"say \\\"hi\\\"\""_qs
                                                    << QStringList{u"say \"hi\""_qs};
    QTest::newRow("backslash escapes blank") << u"a\\ b c"_qs << QStringList{u"a b"_qs, u"c"_qs};
    QTest::newRow("backslash escapes quote") << u"q\\'uote"_qs << QStringList{u"q'uote"_qs};
    QTest::newRow("backslash escapes backslash") << u"back\\\\slash"_qs
                                                 << QStringList{u"back\\slash"_qs};
    QTest::newRow("backslash newline joins") << u"ab\\\ncd"_qs << QStringList{u"abcd"_qs};
    QTest::newRow("trailing backslash stays") << u"a\\"_qs << QStringList{u"a\\"_qs};
    QTest::newRow("newline inside single quotes") << u"'l1\nl2'"_qs << QStringList{u"l1\nl2"_qs};
    QTest::newRow("newline inside double quotes") << u"\"l1\nl2\""_qs << QStringList{u"l1\nl2"_qs};
    QTest::newRow("unquoted newline separates") << u"a\nb"_qs << QStringList{u"a"_qs, u"b"_qs};
    // A $ that is not followed by a name, or that ends the line, is kept as literal text.
    QTest::newRow("lone dollar stays") << u"cost $ 5$"_qs
                                       << QStringList{u"cost"_qs, u"$"_qs, u"5$"_qs};
    QTest::newRow("positional parameter vanishes") << u"a$1b"_qs << QStringList{u"ab"_qs};
    QTest::newRow("exit status reads 0") << u"rc=$?"_qs << QStringList{u"rc=0"_qs};
    // Since x is unset, ${x:-dflt} gives its default and ${x:+alt} gives nothing. $? on the row
    // above reads 0.
    QTest::newRow("default value of unset name") << u"${x:-dflt}"_qs << QStringList{u"dflt"_qs};
    QTest::newRow("alternative of unset name") << u"a${x:+alt}b"_qs << QStringList{u"ab"_qs};
    // A # starts a comment only at the start of a word, and the comment runs to the next newline.
    // So #b c is dropped, but d on the following line survives.
    QTest::newRow("comment at word start") << u"echo a #b c\nd"_qs
                                           << QStringList{u"echo"_qs, u"a"_qs, u"d"_qs};
    QTest::newRow("hash inside word is text") << u"a#b"_qs << QStringList{u"a#b"_qs};
    QTest::newRow("hash after expansion is text") << u"$x#b"_qs << QStringList{u"#b"_qs};
    QTest::newRow("double quote inside single") << u"'dq\"x'"_qs << QStringList{u"dq\"x"_qs};
    QTest::newRow("single quote inside double") << u"\"q'uote\""_qs << QStringList{u"q'uote"_qs};
}

void TestPosixWords::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    // ok starts false, so a splitter that never writes the flag fails the row.
    bool ok = false;
    QCOMPARE(splitPosixWords(line, &ok), words);
    QVERIFY(ok);
}

void TestPosixWords::unbalanced_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("open single quote") << u"echo 'abc"_qs;
    QTest::newRow("open double quote") << u"echo \"abc"_qs;
    // The backslash escapes the last double quote, which leaves the quote open.
    QTest::newRow("escaped closing double quote") << u"\"abc\\\""_qs;
    QTest::newRow("unterminated brace") << u"a${x"_qs;
    QTest::newRow("empty brace") << u"${}"_qs;
    // Command substitution, backquotes and ${x?} must be refused rather than expanded, so they
    // fail just as unbalanced quotes do.
    QTest::newRow("command substitution") << u"echo $(id)"_qs;
    QTest::newRow("backquotes") << u"echo `id`"_qs;
    QTest::newRow("unset-name error") << u"${x?}"_qs;
}

void TestPosixWords::unbalanced()
{
    QFETCH(QString, line);
    // ok starts true, the reverse of split, so only an explicit false from the splitter passes.
    bool ok = true;
    splitPosixWords(line, &ok);
    QVERIFY(!ok);
}

// Runs the tests without creating an application object, because only strings are handled.
QTEST_APPLESS_MAIN(TestPosixWords)
#include "tst_posix_words.moc"

using namespace headunit_sim;
