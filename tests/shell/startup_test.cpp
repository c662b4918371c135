// Start-up as a user meets it: the built program run as a separate process from a copy
// laid out in a temporary folder, with a controlled environment.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app_dir = root.filePath("install/app");
        ASSERT_TRUE(QDir().mkpath(app_dir + "/style"));
        program = app_dir + "/Tavrel";
        ASSERT_TRUE(QFile::copy(test_support::bin_dir() + "/Tavrel", program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(test_support::bin_dir() + "/style/stylesheet.qss", app_dir + "/style/stylesheet.qss"));
        ASSERT_TRUE(QDir().mkpath(root.filePath("elsewhere")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name == "DEBUG" || name.startsWith("TAVREL_") || name == "DISPLAY")
                env.remove(name);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root.filePath("home"));
        environment = env;
    }

    void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Runs the program until it ends (start-up failed) or is still running after a grace
    // period (start-up succeeded); returns the exit code, or -1 for "still running".
    // A start that must fail is given a long time to do so, since a loaded machine can be slow
    // to even load the program.
    int start(const QString &command, const QString &working_dir, QString *std_err = nullptr,
              bool expect_failure = false)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(working_dir);
        process.start(command, {});
        if (!process.waitForStarted(10000))
            return -2;
        const bool ended = process.waitForFinished(expect_failure ? 60000 : 3000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (std_err)
            *std_err = QString::fromUtf8(process.readAllStandardError());
        return ended ? process.exitCode() : -1;
    }

    QTemporaryDir root;
    QString app_dir;
    QString program;
    QProcessEnvironment environment;
};

TEST_F(StartupTest, MissingOrBadDebugStopsBeforeAnyWindow)
{
    QString err;
    EXPECT_EQ(start(program, app_dir, &err, true), 1);
    EXPECT_TRUE(err.contains("DEBUG")) << err.toStdString();

    for (const char *bad : {"", "true", "1.0"}) {
        environment.insert("DEBUG", bad);
        EXPECT_EQ(start(program, app_dir, &err, true), 1) << "DEBUG='" << bad << "'";
        EXPECT_TRUE(err.contains("DEBUG")) << err.toStdString();
    }
}

TEST_F(StartupTest, DebugFromTheParentsEnvFileIsEnough)
{
    write(root.filePath("install/.env"), "DEBUG=0\n");
    EXPECT_EQ(start(program, app_dir), -1);
}

TEST_F(StartupTest, EnvFileThatIsNotUtf8StopsStartUp)
{
    write(app_dir + "/.env", "DEBUG=0\nX=\xff\n");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err, true), 1);
    EXPECT_TRUE(err.contains("UTF-8")) << err.toStdString();
}

TEST_F(StartupTest, BadEnvLineIsSkippedWithAWarning)
{
    write(app_dir + "/.env", "this line is not valid = at all\nDEBUG=0\n");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err), -1);
    EXPECT_TRUE(err.contains("line 1")) << err.toStdString();
}

TEST_F(StartupTest, MissingStyleSheetStops)
{
    environment.insert("DEBUG", "0");
    QFile::remove(app_dir + "/style/stylesheet.qss");
    QString err;
    EXPECT_EQ(start(program, app_dir, &err, true), 1);
    EXPECT_TRUE(err.contains("stylesheet.qss")) << err.toStdString();
}

TEST_F(StartupTest, StartsByAbsoluteOrRelativePathFromAnotherFolder)
{
    environment.insert("DEBUG", "1");
    EXPECT_EQ(start(program, root.filePath("elsewhere")), -1);
    EXPECT_EQ(start("../install/app/Tavrel", root.filePath("elsewhere")), -1);
    EXPECT_EQ(start("install/app/Tavrel", root.path()), -1);
}

TEST_F(StartupTest, EmptyStyleSheetIsFine)
{
    environment.insert("DEBUG", "0");
    write(app_dir + "/style/stylesheet.qss", "");
    EXPECT_EQ(start(program, app_dir), -1);
}

} // namespace
