// The tagsmith program as a shell starts it: its options, the folder it works in, and what it
// says when there is no display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Each case starts the built program as a separate process found at the path TAGSMITH_PROGRAM
// gives, so it sees the program exactly as a shell would.
class TagsmithProgramTest : public QObject {
    Q_OBJECT

    static QString program() { return QStringLiteral(TAGSMITH_PROGRAM); }

    // exitCode stays -1 whenever the process did not end with a normal exit, so a crash or a kill
    // can never pass a case expecting 0, 1 or 2.
    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Outcome run(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
        // A program still running after 20 seconds is killed, and the second wait collects it so
        // that its output can still be read; a killed process does not count as a normal exit, so
        // its exit code reads -1.
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Removes the variables through which Qt finds an X11 or Wayland display or a chosen platform
    // plugin, so the program starts as from a shell with no display at all.
    static QProcessEnvironment withoutDisplay()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromUtf8(name));
        return environment;
    }

private Q_SLOTS:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("saysOnStdout");
        QTest::addColumn<QString>("saysOnStderr");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--folder DIR")
                              << QString();
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("Tagsmith ") << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << 2 << QString()
                                        << QStringLiteral("unknown argument '--colour'");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("labels")} << 2 << QString()
                                        << QStringLiteral("unknown argument 'labels'");
        QTest::newRow("folder without name") << QStringList{QStringLiteral("--folder")} << 2 << QString()
                                             << QStringLiteral("--folder needs a folder name");
        // With no arguments and no display, the program must give up with code 1 and name on
        // stderr the command that runs it under a virtual display.
        QTest::newRow("no display") << QStringList() << 1 << QString()
                                    << QStringLiteral("xvfb-run -a bash scripts/run.sh");
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, saysOnStdout);
        QFETCH(QString, saysOnStderr);
        // Every row runs without a display, help and version included, so these options must
        // answer before anything needs a display.
        const Outcome outcome = run(arguments, withoutDisplay());
        QCOMPARE(outcome.exitCode, exitCode);
        // contains() of an empty string is true, so an empty expectation in a row leaves that
        // stream unchecked; on failure the stream's whole text is printed.
        QVERIFY2(outcome.out.contains(saysOnStdout), qPrintable(outcome.out));
        QVERIFY2(outcome.err.contains(saysOnStderr), qPrintable(outcome.err));
    }

    // A first start in a folder that does not exist yet creates it and its files.
    void firstStartCreatesTheFolder()
    {
        QTemporaryDir parent;
        // Two levels below a fresh temporary folder, so the program must create the intermediate
        // folder too.
        const QString folder = QDir(parent.path()).filePath(QStringLiteral("shop/labels"));
        QProcessEnvironment environment = withoutDisplay();
        // The offscreen platform lets the window come up although no display is present.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program(), {QStringLiteral("--folder"), folder});
        QVERIFY(process.waitForStarted());
        const QStringList files = {QStringLiteral("LabelsPos.ini"), QStringLiteral("Labels.db"),
                                   QStringLiteral("LabelDetail.ini"), QStringLiteral("LabelsHelp.txt"),
                                   QStringLiteral("Tagsmith.vbp")};
        // Polls for up to 10 seconds and turns true as soon as all five files exist in the folder.
        const bool created = QTest::qWaitFor(
            [&] {
                for (const QString& file : files) {
                    if (!QFile::exists(QDir(folder).filePath(file)))
                        return false;
                }
                return true;
            },
            10000);
        // Checked before terminating: after creating its files the program must still be running,
        // not have exited.
        QCOMPARE(process.state(), QProcess::Running); // the window is up, waiting for the operator
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        // Checked only after the process is stopped, so a failure never leaves it running; the
        // folder's listing is printed to show which files did appear.
        QVERIFY2(created, qPrintable(QDir(folder).entryList().join(QLatin1Char(' '))));
    }
};

// The test process itself needs no GUI application; only the started program does.
QTEST_GUILESS_MAIN(TagsmithProgramTest)
#include "TagsmithProgramTest.moc"
