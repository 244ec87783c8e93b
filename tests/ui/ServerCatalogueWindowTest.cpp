// The editor window on a catalogue that LabelsPos.ini names by a PostgreSQL URI: the record
// commands work as on a file, and a server that goes away is reported while the fields keep what
// the operator typed. The server is a private one of this test, halted and resumed under it.
#include <QTest>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "WindowDriver.h"
#include "store/PgLabelStore.h"

using namespace tagsmith;
using tagsmith::test::design;
using tagsmith::test::ModalAnswerer;
using tagsmith::test::WindowSession;

namespace {

const std::string kScript = std::string("bash ") + TAGSMITH_PG_SCRIPT + " ";

bool server(const std::string& command, const std::string& dir)
{
    return std::system((kScript + command + " " + dir + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

class ServerCatalogueWindowTest : public QObject {
    Q_OBJECT

private:
    std::string dir = "/tmp/tagsmith-pg-window-" + std::to_string(::getpid());
    std::string uri = "postgresql:///postgres?host=" + dir + "&user=tagsmith";
    std::unique_ptr<WindowSession> session;

    WindowSession& s() { return *session; }
    std::optional<LabelDefinition> stored(const std::string& id)
    {
        PgLabelStore store;
        bool found = false;
        if (!store.open(uri) || !store.exists(id, found) || !found || !store.seek(id))
            return std::nullopt;
        return store.current();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!server("start", dir) || std::ifstream(dir + "/unavailable"))
            QSKIP("the private PostgreSQL server did not start");
        PgLabelStore store;
        PgLabelStore::ImportCounts counts;
        QVERIFY(store.open(uri));
        QVERIFY(store.importDesigns({design("BIN-7", {"BIN #", "AISLE 7", "", "", "", ""}),
                                     design("TAG-A", {"PART #", "LOT 4", "", "", "", ""})},
                                    counts));
    }
    void cleanupTestCase() { server("stop", dir); }
    void init()
    {
        session = std::make_unique<WindowSession>();
        s().writeFile(QStringLiteral("LabelsPos.ini"), {QString::fromStdString(uri)});
        s().writeFile(QStringLiteral("LabelDetail.ini"),
                      {QStringLiteral("tag-a"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("8"),
                       QStringLiteral(" 0 ")});
    }
    void cleanup() { endSession(session); }

    void recordCommandsWorkAsOnAFile()
    {
        QVERIFY(s().start());
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), QStringLiteral("TAG-A"));
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("PART #"));

        s().trigger(QStringLiteral("mnuNext"));
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), QStringLiteral("BIN-7")); // wraps round
        QVERIFY(s().typeInto(QStringLiteral("txtLine(2)"), QStringLiteral("ROW 3")));
        s().trigger(QStringLiteral("mnuSave"));
        QCOMPARE(stored("BIN-7")->Lines[2], "ROW 3");

        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("NEW-9")));
        s().answers().expect(ModalAnswerer::pressOk()); // "No Current Record for NEW-9"
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        s().trigger(QStringLiteral("mnuSave"));
        QVERIFY(stored("new-9"));
        QCOMPARE(stored("NEW-9")->Lines[2], "ROW 3"); // a new design starts from the one on screen

        s().answers().expect(ModalAnswerer::pressOk()); // "Do you really want to Delete this Record"
        s().trigger(QStringLiteral("mnuDelete"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(!stored("NEW-9"));
    }

    void aServerThatGoesAwayIsReportedAndTheFieldsKeepWhatWasTyped()
    {
        QVERIFY(s().start());
        QVERIFY(server("halt", dir));
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("LOT 5, typed while it was away")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuSave"));
        QTRY_VERIFY(s().answers().allAnswered());
        const QString message = s().answers().seen().at(0).text;
        QVERIFY2(message.startsWith(QStringLiteral("The catalogue server at %1 is not reachable: ")
                                        .arg(QString::fromStdString(dir))),
                 qPrintable(message));
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), QStringLiteral("TAG-A"));
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("LOT 5, typed while it was away"));

        QVERIFY(server("resume", dir));
        s().trigger(QStringLiteral("mnuSave")); // the next command connects again
        QCOMPARE(stored("TAG-A")->Lines[1], "LOT 5, typed while it was away");
    }

    // A server that takes the connection but answers nothing (frozen) is given up after
    // ServerTimeout; the window says so and keeps what was typed.
    void aFrozenServerIsGivenUpAfterServerTimeoutAndTheFieldsKeepWhatWasTyped()
    {
        s().writeFile(QStringLiteral("LabelsPos.ini"),
                      {QString::fromStdString(uri), QStringLiteral("ServerTimeout=1")});
        QVERIFY(s().start());
        QVERIFY(server("freeze", dir));
        QVERIFY(
            s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("LOT 6, typed while it was frozen")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuSave"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(server("thaw", dir));
        QCOMPARE(s().answers().seen().at(0).text,
                 QStringLiteral("The catalogue server at %1 did not answer for 1 s; nothing was changed")
                     .arg(QString::fromStdString(dir)));
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("LOT 6, typed while it was frozen"));

        s().trigger(QStringLiteral("mnuSave")); // the next command connects again
        QCOMPARE(stored("TAG-A")->Lines[1], "LOT 6, typed while it was frozen");
    }
};

QTEST_MAIN(ServerCatalogueWindowTest)
#include "ServerCatalogueWindowTest.moc"
