// SPDX-License-Identifier: GPL-3.0-or-later
// The station's command line: --help and --version print and exit, and anything else, Qt's own
// window options first of all, is refused with the usage instead of starting the station.
#include <QTest>

#include "app/command_line.h"
#include "nimbrel_version.h"

using namespace nimbrel;

// Checks ReadCommandLine as a plain function: arguments go in and a CommandLineOutcome comes back,
// with no window involved. The data tables pair a QStringList with expected text, and Strings
// turns the list into the std::string vector the function takes. The outcomes tested are a start
// without text, a stop with code 0 and output alone, and a stop with code 2 and error text alone.
class CommandLineTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void noArgumentsStartTheStation() {
        const CommandLineOutcome outcome = ReadCommandLine({});
        QVERIFY(outcome.start);
        QVERIFY(outcome.output.empty() && outcome.error.empty());
    }

    void helpAndVersionPrintAndExit_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        QTest::newRow("--help") << QStringList{"--help"} << "usage: nimbrel [--help | --version]";
        QTest::newRow("-h") << QStringList{"-h"} << "usage: nimbrel";
        // Help wins even after an option that is refused when it stands without --help.
        QTest::newRow("help after a Qt option")
            << QStringList{"-style", "fusion", "--help"} << "usage: nimbrel";
        QTest::newRow("--version")
            << QStringList{"--version"} << QString("nimbrel " NIMBREL_VERSION_STRING "\n");
    }
    void helpAndVersionPrintAndExit() {
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        const CommandLineOutcome outcome = ReadCommandLine(Strings(args));
        QVERIFY(!outcome.start);
        QCOMPARE(outcome.exitCode, 0);
        // A prefix match, so a row may give just the start of the usage; the whole output is
        // printed on failure.
        QVERIFY2(outcome.output.starts_with(output.toStdString()), outcome.output.c_str());
        QVERIFY(outcome.error.empty());
    }

    void everythingElseIsRefusedWithTheUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        // The value x is itself an unexpected argument, so the expected message also shows that
        // the first problem is the one reported.
        for (const char* qtOption :
             {"-style", "-stylesheet", "-platform", "-geometry", "-qwindowgeometry", "-reverse",
              "-session", "-display", "-qwindowtitle", "-platformtheme", "-plugin"})
            QTest::newRow(qtOption)
                << QStringList{qtOption, "x"} << QString("unknown option '%1'").arg(qtOption);
        QTest::newRow("--verbose") << QStringList{"--verbose"} << "unknown option '--verbose'";
        QTest::newRow("a file") << QStringList{"photo.jpg"} << "takes no arguments ('photo.jpg')";
    }
    void everythingElseIsRefusedWithTheUsage() {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        const CommandLineOutcome outcome = ReadCommandLine(Strings(args));
        QVERIFY(!outcome.start);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.output.empty());
        QCOMPARE(QString::fromStdString(outcome.error),
                 "nimbrel: " + problem +
                     "\nusage: nimbrel [--help | --version]\nTry 'nimbrel --help' for more.\n");
    }

  private:
    static std::vector<std::string> Strings(const QStringList& list) {
        std::vector<std::string> strings;
        for (const QString& s : list)
            strings.push_back(s.toStdString());
        return strings;
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
