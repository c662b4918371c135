/*
 * Runs the update client against local servers and checks its answer, its printed lines and the
 * connections it opens. Most tests prepare a TestHttpServer and call check(), which starts one
 * request, turns the event loop until the callback has run, and returns the answer. The client
 * takes its two addresses from environment variables, which the fixture sets for each test and
 * clears afterwards; the probe address has to accept a connection before anything is posted to the
 * service. Quitting is tested in helper processes, and the last test drives a WorkerThread
 * directly.
 */
#include "TestServers.h"
#include "TestSupport.h"

#include "Common.h"
#include "gui/shell/APIManager.h"
#include "format/JsonText.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSslSocket>
#include <QTest>
#include <QThread>
#include <tuple>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Milliseconds. This is a ceiling and not a delay: a wait ends as soon as its condition holds.
constexpr int WAIT_MS = 15000;

struct CallbackLog {
    // A list and not a single value, so that a callback run twice shows up as a second entry.
    std::vector<APIResponse> answers;
    bool all_on_gui_thread = true;
};

// The returned callback holds a reference to the log, so the log must outlive every check it was
// given to.
APIManager::Callback recorder(CallbackLog &log)
{
    return [&log](const APIResponse &answer) {
        log.answers.push_back(answer);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            log.all_on_gui_thread = false;
    };
}

// Gathers the lines of the output that begin with the prefix, each ended by a line feed even if
// the last one had none. For "a\nError: x" and the prefix "Error: " it gives "Error: x\n"; without
// a match it gives an empty string.
std::string lines_starting(const std::string &output, const std::string &prefix)
{
    std::string found;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            found += line + "\n";
        start = end + 1;
    }
    return found;
}

// The text of the "response: " line for an answer's body.
std::string response_line(const QByteArray &body)
{
    const auto value = Format::JsonText::parse(body);
    EXPECT_TRUE(value.ok()) << value.error().toStdString();
    return "response: " + Format::JsonText::dump(value.value()).value() + "\n";
}

// Googletest builds a new fixture for each test, so the server's requests and connections start
// from zero. The probe target only listens: that is enough for a client to connect, and the
// connection stays pending until a test looks at it.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The diagnostic lines that these tests read follow the process-wide switch.
        debug_before = Common::debug_level();
        Common::set_debug(1);
        ASSERT_TRUE(probe_target.listen(QHostAddress::LocalHost, 0));
        use(server.base_url(), probe_address(probe_target.serverPort()));
    }

    void TearDown() override
    {
        // The variables belong to the process, so without this a later test would inherit the
        // address of a server that is gone.
        qunsetenv("TAVREL_UPDATE_URL");
        qunsetenv("TAVREL_PROBE_HOST");
        Common::set_debug(debug_before);
    }

    static QString probe_address(quint16 port)
    {
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }

    // Both settings are written together, so no value is left over from an earlier call. A null
    // string is passed on as an empty value.
    static void use(const QString &url, const QString &probe)
    {
        qputenv("TAVREL_UPDATE_URL", url.toUtf8());
        qputenv("TAVREL_PROBE_HOST", probe.toUtf8());
    }

    // Runs one check on a fresh client and returns its single answer; `output` receives
    // what the client printed.
    APIResponse check(std::string *output = nullptr, APIManager *configured = nullptr)
    {
        // The inner block ends before the wait, so a fresh client is already destroyed by then and
        // its answer has to arrive without it. The log lives outside the block because the
        // callback still writes to it.
        CallbackLog log;
        {
            // Made before the capture: only the check's own lines are caught.
            APIManager fresh;
            // A test passes its own client to change a limit first; the fresh one then stays idle.
            APIManager &client = configured ? *configured : fresh;
            testing::internal::CaptureStdout();
            client.get_current_version(recorder(log));
        }
        // The wait turns the event loop, which both the callback and the test server on this
        // thread depend on.
        const bool answered = QTest::qWaitFor([&log] { return !log.answers.empty(); }, WAIT_MS);
        // Leaves time for a second callback or a late line to appear before the answers are
        // counted and the capture ends.
        QTest::qWait(50);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (output)
            *output = printed;
        EXPECT_TRUE(answered);
        EXPECT_EQ(log.answers.size(), 1u);
        EXPECT_TRUE(log.all_on_gui_thread);
        // The expectations above do not stop the function, so a missing answer must not reach
        // front() on an empty list.
        return log.answers.empty() ? APIResponse() : log.answers.front();
    }

    int debug_before = 0;
    QTcpServer probe_target;
    TestHttpServer server;
};

// Comparing the dumped text fixes the key order and the exact wording, line breaks included.
TEST_F(UpdateCheck, ErrorRecordsCarryExactlyStatusAndMessage)
{
    EXPECT_EQ(api_response::connection_error().dump(),
              R"({"status":"error","message":"Unable to connect. \nEnsure you're online and retry."})");
    EXPECT_EQ(api_response::maintenance_error().dump(),
              R"({"status":"error","message":"Our servers are currently undergoing maintenance.\nPlease try again later"})");
    EXPECT_EQ(api_response::base_error().dump(), R"({"status":"error","message":"An error occured"})");
}

TEST_F(UpdateCheck, VersionAnswerIsPostedForAndHandedOnUnchanged)
{
    // The first two bodies differ only in the type of the version, and a number must not come back
    // as text or the other way round. The third has extra keys in no alphabetical order.
    const std::vector<QByteArray> bodies = {
        R"({"version": 1.12})",
        R"({"version": "1.12"})",
        R"({"zeta": 1, "version": 2, "alpha": [true, null]})",
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        server.answer(200, body);
        std::string output;
        const APIResponse answer = check(&output);
        const std::string compact = APIResponse::parse(body.toStdString()).dump();
        EXPECT_EQ(answer.dump(), compact);
        EXPECT_EQ(lines_starting(output, "response: "), response_line(body));
        EXPECT_EQ(lines_starting(output, "Error: "), "");
    }
    // The server outlives the loop, so three checks leave three requests: one post each, with no
    // retry.
    ASSERT_EQ(server.requests().size(), 3);
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/get_current_version");
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(UpdateCheck, AnswerWithoutUsableVersionIsBaseErrorAfterResponseLine)
{
    // Each body is valid JSON, but none is an object with a version. The response line is printed
    // all the same, and no error line, because the parsing itself succeeded.
    const std::vector<QByteArray> bodies = {"[1.12]", "null", R"({"release": 1.12})", R"("1.12")",
                                            "1.12"};
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        server.answer(200, body);
        std::string output;
        EXPECT_EQ(check(&output), api_response::base_error());
        EXPECT_EQ(lines_starting(output, "response: "), response_line(body));
        EXPECT_EQ(lines_starting(output, "Error: "), "");
    }
}

TEST_F(UpdateCheck, BodyThatIsNotJsonPrintsErrorThenBaseError)
{
    // An empty body counts as a parsing failure too, not as a missing version.
    for (const QByteArray &body : {QByteArray("version 1.12"), QByteArray("")}) {
        server.answer(200, body);
        std::string output;
        EXPECT_EQ(check(&output), api_response::base_error());
        EXPECT_EQ(lines_starting(output, "response: "), "");
        EXPECT_NE(lines_starting(output, "Error: "), "");
    }
}

TEST_F(UpdateCheck, OtherStatusIsMaintenanceAndPrintsNothing)
{
    // Only status 200 counts as success. Even 201 with a usable version in its body gives the
    // maintenance answer, and nothing of the body is printed.
    for (int status : {503, 404, 500, 201}) {
        SCOPED_TRACE(status);
        server.answer(status, R"({"version": 9})");
        std::string output;
        EXPECT_EQ(check(&output), api_response::maintenance_error());
        EXPECT_EQ(output, "");
    }
}

TEST_F(UpdateCheck, RedirectIsFollowed)
{
    // The first request matches the redirected path and gets the 302; the second asks for /moved,
    // which does not match, and gets the version.
    server.redirect("/get_current_version", "/moved");
    server.answer(200, R"({"version": 1.5})");
    EXPECT_EQ(check(), APIResponse::parse(R"({"version": 1.5})"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).path, "/moved");
}

TEST_F(UpdateCheck, ProbeThatCannotConnectPostsNothing)
{
    server.answer(200, R"({"version": 1.12})");
    use(server.base_url(), probe_address(closed_loopback_port()));
    std::string output;
    EXPECT_EQ(check(&output), api_response::connection_error());
    EXPECT_EQ(output, "");
    // The service was up and ready to answer, so zero connections show that the failed probe ended
    // the check.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(UpdateCheck, MissingSettingsOpenNoConnection)
{
    server.answer(200, R"({"version": 1.12})");
    const QString probe = probe_address(probe_target.serverPort());
    // Leaves out the address of the probe, of the service, or of both. One missing setting is
    // enough to stop the check, and even a valid probe address is then not contacted.
    const std::vector<std::pair<QString, QString>> settings = {
        {QString(), probe}, {server.base_url(), QString()}, {QString(), QString()}};
    for (const auto &[url, probe_host] : settings) {
        use(url, probe_host);
        EXPECT_EQ(check(), api_response::connection_error());
    }
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(probe_target.hasPendingConnections());
}

TEST_F(UpdateCheck, ProbeConnectsToTheGivenPortAndSendsNothing)
{
    server.answer(200, R"({"version": 1.12})");
    check();
    ASSERT_TRUE(probe_target.hasPendingConnections());
    QTcpSocket *probe = probe_target.nextPendingConnection();
    ASSERT_NE(probe, nullptr);
    // Waiting for the client to close comes before reading, so that bytes sent late would still be
    // seen.
    EXPECT_TRUE(QTest::qWaitFor(
        [probe] { return probe->state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
    EXPECT_EQ(probe->readAll(), QByteArray());
    EXPECT_EQ(probe->state(), QAbstractSocket::UnconnectedState);
}

TEST_F(UpdateCheck, UntrustedCertificateIsBaseError)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    SelfSignedCertificate certificate;
    ASSERT_TRUE(certificate.ok) << certificate.failure.toStdString();
    TestHttpServer tls_server(&certificate.files);
    tls_server.answer(200, R"({"version": 1.12})");
    // The probe still goes to the plain listener and succeeds, so the failure comes from the
    // handshake and gives the base error, not the connection error.
    use(tls_server.base_url(), probe_address(probe_target.serverPort()));
    std::string output;
    EXPECT_EQ(check(&output), api_response::base_error());
    EXPECT_NE(lines_starting(output, "Error: "), "");
    EXPECT_EQ(lines_starting(output, "response: "), "");
    EXPECT_TRUE(tls_server.requests().isEmpty());
}

TEST_F(UpdateCheck, RefusedServiceAfterProbeIsBaseError)
{
    // The probe and the service have separate ports, so the service can refuse while the probe
    // gets through.
    use(QStringLiteral("http://127.0.0.1:%1").arg(closed_loopback_port()),
        probe_address(probe_target.serverPort()));
    std::string output;
    EXPECT_EQ(check(&output), api_response::base_error());
    EXPECT_NE(lines_starting(output, "Error: "), "");
}

TEST_F(UpdateCheck, StalledServiceEndsAtTheTransferLimit)
{
    server.stall();
    APIManager client;
    // Far below WAIT_MS, so the check ends by the client's own limit and not because the test gave
    // up.
    client.transfer_timeout_ms = 300;
    std::string output;
    EXPECT_EQ(check(&output, &client), api_response::base_error());
    EXPECT_NE(lines_starting(output, "Error: "), "");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateCheck, TwoCallsTwoWorkersEachCallbackOnce)
{
    server.answer(200, R"({"version": 1.12})");
    APIManager client;
    CallbackLog first;
    CallbackLog second;
    testing::internal::CaptureStdout();
    client.get_current_version(recorder(first));
    client.get_current_version(recorder(second));
    // Entries have to stay in the list after their workers are deleted and turn null instead,
    // because the wait further down still asks for at(0) and at(1).
    EXPECT_EQ(client.threads.size(), 2);
    EXPECT_NE(client.threads.at(0), client.threads.at(1));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !first.answers.empty() && !second.answers.empty(); }, WAIT_MS));
    // Both workers end and are deleted; no callback runs twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.threads.at(0).isNull() && client.threads.at(1).isNull(); },
                                WAIT_MS));
    // Ends the capture; the text is not looked at here.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(first.answers.size(), 1u);
    ASSERT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(first.answers.front(), APIResponse::parse(R"({"version": 1.12})"));
    EXPECT_EQ(second.answers.front(), first.answers.front());
    EXPECT_TRUE(first.all_on_gui_thread && second.all_on_gui_thread);
}

TEST_F(UpdateCheck, ConstructionPrintsTheProcessDebugValueOnly)
{
    // The printed value follows the process-wide switch, 0 printing nothing, while the client's
    // own DEBUG stays 1 in both cases.
    for (const auto &[value, expected] : std::vector<std::pair<int, std::string>>{
             {0, ""}, {3, "DEBUG : 3\n"}}) {
        Common::set_debug(value);
        testing::internal::CaptureStdout();
        APIManager client;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(client.DEBUG, 1);
    }
}

TEST_F(UpdateCheck, ClientLinesPrintWhateverTheDebugSettingAndStayShort)
{
    // With the switch off the client still prints its answer or its error, one short line.
    Common::set_debug(0);
    const QByteArray version = R"({"version": 1.12})";
    // The 40000 brackets stay under the size limit, so they are refused for what they contain and
    // not for their length.
    const std::vector<std::tuple<QByteArray, APIResponse, std::string>> answers = {
        {version, APIResponse::parse(version.toStdString()), response_line(version)},
        {"[1.12]", api_response::base_error(), response_line("[1.12]")},
        {"version 1.12", api_response::base_error(), ""},
        {QByteArray("[").repeated(40000), api_response::base_error(), ""},
    };
    for (const auto &[body, expected, response] : answers) {
        SCOPED_TRACE(body.left(40).toStdString());
        server.answer(200, body);
        std::string output;
        EXPECT_EQ(check(&output), expected);
        EXPECT_EQ(lines_starting(output, "response: "), response);
        // A check prints either a response line or an error line: one has to be empty exactly when
        // the other is not.
        EXPECT_EQ(lines_starting(output, "Error: ").empty(), !response.empty());
        EXPECT_LT(output.size(), 200u);
    }
}

TEST_F(UpdateCheck, HostileAnswersAreRefusedCleanly)
{
    // This body has 200000 bytes and is refused for its size before its depth matters. The next
    // has 40000 bytes, below 64 KiB (65536), and so reaches the depth limit.
    const QByteArray deep = QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000);
    const QByteArray within_size = QByteArray("[").repeated(20000) + QByteArray("]").repeated(20000);
    QByteArray many_keys = "{\"version\": 1";
    // The 5000 added keys bring the body to 58904 bytes, still below the size limit, so the number
    // of keys is what gets it refused.
    for (int i = 0; i < 5000; ++i)
        many_keys += ", \"k" + QByteArray::number(i) + "\": 0";
    many_keys += "}";
    // A version answer padded to `size` bytes.
    const auto padded = [](qsizetype size) {
        // The 2 stands for the closing quote and brace. For a size of 100, the 23 bytes of the
        // head leave room for 75 letters: 23 + 75 + 2 = 100.
        const QByteArray head = R"({"version": 1, "pad": ")";
        return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
    };
    struct Case {
        const char *name;
        QByteArray body; // none: an endless answer
        const char *reason;
    };
    // The body with the NUL byte needs its length given, 13 + 1 + 7 + 5 = 26, because a plain
    // literal would end at that byte.
    const Case cases[] = {
        {"nested 100 000 deep", deep, "larger than 64 KiB"},
        {"nested 20 000 deep", within_size, "deeper than 64"},
        {"5000 keys", many_keys, "more than 1000 keys"},
        {"text after a NUL byte", QByteArray("{\"version\":1}\0{\"b\":2} junk", 26), "NUL"},
        {"one byte over the limit", padded(APIManager::MAX_ANSWER_BYTES + 1), "larger than 64 KiB"},
        {"endless", QByteArray(), "larger than 64 KiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, because flood() cannot be switched off again.
        TestHttpServer hostile;
        // Only a null body means endless; an empty body that is not null would be sent as an
        // ordinary answer.
        if (c.body.isNull())
            hostile.flood();
        else
            hostile.answer(200, c.body);
        use(hostile.base_url(), probe_address(probe_target.serverPort()));
        std::string output;
        EXPECT_EQ(check(&output), api_response::base_error());
        EXPECT_NE(lines_starting(output, "Error: ").find(c.reason), std::string::npos) << output.substr(0, 200);
        EXPECT_EQ(lines_starting(output, "response: "), "");
        // Nothing of the answer is echoed.
        EXPECT_LT(output.size(), 200u);
    }

    // An answer of exactly the limit is read.
    const QByteArray largest = padded(APIManager::MAX_ANSWER_BYTES);
    ASSERT_EQ(largest.size(), APIManager::MAX_ANSWER_BYTES);
    server.answer(200, largest);
    // The settings still name the last server of the loop, which is gone by now.
    use(server.base_url(), probe_address(probe_target.serverPort()));
    std::string output;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both large values on a failure.
    EXPECT_TRUE(check(&output) == APIResponse::parse(largest.toStdString()))
        << lines_starting(output, "Error: ");
}

TEST_F(UpdateCheck, QuittingDuringACheckEndsCleanly)
{
    // The stalled server runs on this thread, so the test waits for the helper with qWaitFor; a
    // blocking wait would keep the server from accepting the connection.
    server.stall();
    QProcess helper;
    QStringList environment = QProcess::systemEnvironment();
    environment << QStringLiteral("TAVREL_UPDATE_URL=") + server.base_url()
                << QStringLiteral("TAVREL_PROBE_HOST=") + probe_address(probe_target.serverPort());
    helper.setEnvironment(environment);
    helper.start(test_support::bin_dir() + QStringLiteral("/update_quit_helper"));
    ASSERT_TRUE(helper.waitForStarted(WAIT_MS));
    // The helper quits while its check waits on the stalled service, far inside the
    // transfer limit; its end must come from quitting, not from the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(helper.readAllStandardOutput().toStdString(), "quit\n");
    // The helper may quit before its request has arrived, so none is as good as one.
    EXPECT_LE(server.requests().size(), 1);
}

TEST_F(UpdateCheck, QuittingWaitsForABusyWorkerOnlyBriefly)
{
    // The worker sleeps for a minute and never looks at the request to stop.
    QProcess helper;
    helper.start(test_support::bin_dir() + QStringLiteral("/update_quit_helper"),
                 {QStringLiteral("busy")});
    ASSERT_TRUE(helper.waitForStarted(WAIT_MS));
    // The limit of 20 seconds is shorter than the worker's minute of sleep, so passing shows that
    // quitting did not wait for the worker to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(helper.readAllStandardOutput().toStdString(), "quit\nstill running\n");
    EXPECT_NE(helper.readAllStandardError().toStdString().find("not waited for"), std::string::npos);
}

TEST_F(UpdateCheck, TestsRunFromAShellWithTheSettingsExportedConnectNowhere)
{
    // A test that opens the main window, started with the update settings in its
    // environment, must not act on them: they may name a real service.
    QProcess child;
    QStringList environment = QProcess::systemEnvironment();
    environment << QStringLiteral("TAVREL_UPDATE_URL=") + server.base_url()
                << QStringLiteral("TAVREL_PROBE_HOST=") + probe_address(probe_target.serverPort())
                << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    child.setEnvironment(environment);
    child.start(test_support::bin_dir() + QStringLiteral("/shell_tests"),
                {QStringLiteral("--gtest_filter=MainWindow.HasHomeAndModelsTabsOnTheLeft")});
    ASSERT_TRUE(child.waitForStarted(WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // Allows half a second for a connection that is still on its way after the child has ended.
    EXPECT_FALSE(probe_target.hasPendingConnections() || probe_target.waitForNewConnection(500));
    // The server counts a connection only when the event loop runs, so it gets a turn before the
    // count is read.
    QTest::qWait(200);
    EXPECT_EQ(server.connections(), 0);
}

} // namespace

namespace {

TEST(WorkerThreadRun, FailingCallableEmitsNothingAndTheThreadStillFinishes)
{
    // The thread is made without an owner and is freed by the deleteLater connection below once it
    // finishes. The 7 is handed to the callable and has to show up in the error text.
    auto *worker = new WorkerThread(
        [](int code) -> APIResponse { throw std::runtime_error("failed with " + std::to_string(code)); }, 7);
    const QPointer<WorkerThread> alive = worker;
    int results = 0;
    // A result would be queued before the thread finishes, and so be counted before the worker is
    // deleted and the wait below ends.
    QObject::connect(worker->worker_signals, &WorkerSignals::result, worker->worker_signals,
                     [&results](const APIResponse &) { ++results; }, Qt::QueuedConnection);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    testing::internal::CaptureStderr();
    worker->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WAIT_MS));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed with 7"), std::string::npos);
    EXPECT_EQ(results, 0);
}

} // namespace
