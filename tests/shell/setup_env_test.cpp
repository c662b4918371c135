#include "EnvFile.h"
#include "FormatTestSupport.h"
#include "format/ModelFileCodec.h"
#include "format/ModelKey.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

// scripts/setup-env.sh as a new user meets it: checkouts laid out as the repository has
// them, one home folder shared by all of them.
namespace {

const QString key_name = QStringLiteral("TAVREL_MODEL_KEY");

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// The permission bits of `path` (user, group, other).
mode_t mode_of(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 0777;
}

// The model-file key an environment file sets, as start-up would read it.
QString key_in_env(const QString &path)
{
    const envfile::ParseResult parsed =
        envfile::parse(QString::fromUtf8(read_all(path)), [](const QString &) { return std::nullopt; });
    QString key;
    for (const auto &[name, value] : parsed.variables)
        if (name == key_name)
            key = value;
    return key;
}

Format::ModelKey model_key(const QString &text)
{
    const auto key = Format::ModelKey::from_text(text.toLatin1());
    EXPECT_TRUE(key.ok()) << key.error().toStdString();
    return key.ok() ? key.value() : format_test::test_key();
}

// A valid key that differs from the test key.
QString checkout_key()
{
    return QString::fromLatin1(QByteArray(32, '\x5a').toBase64(QByteArray::Base64UrlEncoding));
}

class SetupEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        home = base.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
    }

    // A new checkout: a folder holding a copy of the script where the repository has it.
    QString checkout(const QString &name)
    {
        const QString root = base.filePath(name);
        EXPECT_TRUE(QDir().mkpath(root + "/scripts"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(TAVREL_SOURCE_DIR "/scripts/setup-env.sh"),
                                root + "/scripts/setup-env.sh"));
        return root;
    }

    // Starts the checkout's script as the user of `home`, with `extra` added to its
    // environment.
    std::unique_ptr<QProcess> start_setup(const QString &root, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.remove(key_name);
        if (config_home.isEmpty())
            environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        environment.insert(extra);
        auto script = std::make_unique<QProcess>();
        script->setProcessEnvironment(environment);
        script->setWorkingDirectory(base.path());
        script->start(QStringLiteral("bash"), {root + "/scripts/setup-env.sh"});
        return script;
    }

    // The exit status of a started script. Whatever it says is kept in `said`.
    int finish_setup(QProcess &script)
    {
        EXPECT_TRUE(script.waitForFinished(120000));
        said += script.readAllStandardOutput() + script.readAllStandardError();
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    int run_setup(const QString &root) { return finish_setup(*start_setup(root)); }

    QString key_file() const
    {
        return (config_home.isEmpty() ? home + "/.config" : config_home) + "/tavrel/model-key";
    }

    QTemporaryDir base;
    QString home;
    QString config_home; // XDG_CONFIG_HOME when not empty
    QByteArray said;
};

TEST_F(SetupEnv, EveryCheckoutOfAUserGetsTheSameKeyKeptForItsOwnerOnly)
{
    for (const bool xdg : {false, true}) {
        SCOPED_TRACE(xdg ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
        config_home = xdg ? base.filePath("config") : QString();
        const QString one = checkout(xdg ? "x1" : "one");
        const QString two = checkout(xdg ? "x2" : "two");
        ASSERT_EQ(run_setup(one), 0) << said.toStdString();
        ASSERT_EQ(run_setup(two), 0) << said.toStdString();

        const QString key = key_in_env(one + "/.env");
        EXPECT_EQ(key.size(), 44);
        EXPECT_EQ(key_in_env(two + "/.env"), key);
        EXPECT_EQ(QString::fromLatin1(read_all(key_file())).trimmed(), key);
        EXPECT_TRUE(read_all(one + "/.env").startsWith("DEBUG=0\n"));
        // The key file, its folder and the .env files are the user's alone.
        EXPECT_EQ(mode_of(key_file()), mode_t(0600));
        EXPECT_EQ(mode_of(QFileInfo(key_file()).absolutePath()), mode_t(0700));
        EXPECT_EQ(mode_of(one + "/.env"), mode_t(0600));

        // A file saved in one checkout loads in the other.
        const nlohmann::ordered_json record = {{"id", 0}, {"title", "saved in one"}};
        const auto file = Format::ModelFileCodec::encode(record, model_key(key_in_env(one + "/.env")));
        ASSERT_TRUE(file.ok());
        const auto loaded = Format::ModelFileCodec::decode(file.value(), model_key(key_in_env(two + "/.env")));
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        EXPECT_EQ(loaded.value(), record);

        // Running it again changes nothing.
        const QByteArray env_before = read_all(one + "/.env");
        ASSERT_EQ(run_setup(one), 0);
        EXPECT_EQ(read_all(one + "/.env"), env_before);
        EXPECT_EQ(QString::fromLatin1(read_all(key_file())).trimmed(), key);
        EXPECT_FALSE(said.contains(key.toLatin1()));
        said.clear();
    }
    // Each home folder has a key of its own.
    EXPECT_NE(key_in_env(base.filePath("one/.env")), key_in_env(base.filePath("x1/.env")));
}

// Two first set-ups at once, each past its look for a key file when it makes its key: a
// stand-in for openssl lets the first go on once the second has come, and the second once
// the first has written its .env, so that the second always places its key last.
TEST_F(SetupEnv, TwoFirstSetUpsAtOnceEndWithOneKey)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty());
    const QString bin = base.filePath("bin");
    const QString gate = base.filePath("gate");
    ASSERT_TRUE(QDir().mkpath(gate));
    const QString one = checkout("one");
    const QString two = checkout("two");
    write_file(bin + "/openssl", "#!/usr/bin/env bash\n"
                                 "wait_for() {\n"
                                 "  for _ in $(seq 1200); do\n"
                                 "    for f in \"$@\"; do [ -e \"$f\" ] && return 0; done\n"
                                 "    sleep 0.05\n"
                                 "  done\n"
                                 "}\n"
                                 "if mkdir \"$GATE/first\" 2>/dev/null; then\n"
                                 "  wait_for \"$GATE/second\"\n"
                                 "else\n"
                                 "  mkdir \"$GATE/second\"\n"
                                 "  wait_for \"$ONE/.env\" \"$TWO/.env\"\n"
                                 "fi\n"
                                 "exec \"$REAL_OPENSSL\" \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(bin + "/openssl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"), bin + ":" + qEnvironmentVariable("PATH"));
    extra.insert(QStringLiteral("GATE"), gate);
    extra.insert(QStringLiteral("REAL_OPENSSL"), openssl);
    extra.insert(QStringLiteral("ONE"), one);
    extra.insert(QStringLiteral("TWO"), two);
    const std::unique_ptr<QProcess> first = start_setup(one, extra);
    const std::unique_ptr<QProcess> second = start_setup(two, extra);
    ASSERT_EQ(finish_setup(*first), 0) << said.toStdString();
    ASSERT_EQ(finish_setup(*second), 0) << said.toStdString();
    ASSERT_TRUE(QFileInfo::exists(gate + "/second")) << "both made a key";

    const QString key = QString::fromLatin1(read_all(key_file())).trimmed();
    EXPECT_TRUE(Format::ModelKey::from_text(key.toLatin1()).ok());
    EXPECT_EQ(key_in_env(one + "/.env"), key);
    EXPECT_EQ(key_in_env(two + "/.env"), key);
    EXPECT_EQ(mode_of(key_file()), mode_t(0600));
    EXPECT_EQ(QDir(QFileInfo(key_file()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("model-key")})
        << "nothing is left beside the key";
}

TEST_F(SetupEnv, AnExistingEnvIsLeftAloneAndLendsItsKeyWhenTheUserHasNone)
{
    const QString own_key = checkout_key();
    struct Row {
        const char *name;
        QByteArray env;       // the checkout's .env before the script runs
        QString user_key;     // the key file before the script runs, when not empty
        QString expected_key; // the key file afterwards
    };
    const Row rows[] = {
        {"a key in quotes, no user key", "DEBUG=1\nexport TAVREL_MODEL_KEY=\"" + own_key.toLatin1() + "\"\n", {},
         own_key},
        {"a plain key, no user key", "TAVREL_MODEL_KEY=" + own_key.toLatin1() + "\nDEBUG=0\n", {}, own_key},
        {"another key than the user's", "DEBUG=0\nTAVREL_MODEL_KEY=" + own_key.toLatin1() + "\n",
         QString::fromLatin1(format_test::key_text()), QString::fromLatin1(format_test::key_text())},
        {"no key in it", "DEBUG=0\n", {}, {}},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        home = base.filePath(QStringLiteral("home%1").arg(++number));
        if (!row.user_key.isEmpty())
            write_file(key_file(), row.user_key.toLatin1() + "\n");
        const QString old = checkout(QStringLiteral("old%1").arg(number));
        write_file(old + "/.env", row.env);
        ASSERT_EQ(run_setup(old), 0) << said.toStdString();
        EXPECT_EQ(read_all(old + "/.env"), row.env);

        const QString user_key = QString::fromLatin1(read_all(key_file())).trimmed();
        if (row.expected_key.isEmpty())
            EXPECT_TRUE(Format::ModelKey::from_text(user_key.toLatin1()).ok());
        else
            EXPECT_EQ(user_key, row.expected_key);
        // A new checkout of the same user takes the user's key.
        const QString fresh = checkout(QStringLiteral("new%1").arg(number));
        ASSERT_EQ(run_setup(fresh), 0) << said.toStdString();
        EXPECT_EQ(key_in_env(fresh + "/.env"), user_key);
        EXPECT_FALSE(said.contains(own_key.toLatin1()));
        EXPECT_FALSE(said.contains(user_key.toLatin1()));
        said.clear();
    }
}

TEST_F(SetupEnv, AKeyFileThatHoldsNoKeyStopsTheScriptAndStays)
{
    write_file(key_file(), "not a key\n");
    const QString root = checkout("one");
    EXPECT_NE(run_setup(root), 0);
    EXPECT_FALSE(QFile::exists(root + "/.env"));
    EXPECT_EQ(read_all(key_file()), QByteArray("not a key\n"));
}

} // namespace
