/*
 * Exercises envfile step by step: reading the debug number, parsing text into variables and
 * warnings, searching folders upwards for a .env file, and merging a file into the process
 * environment. The parse tests work on strings, with a lookup function in place of the real
 * environment, while the search and merge tests write files into temporary folders. One merge test
 * changes the real environment, so it prepares its variables first and clears them afterwards.
 */
#include "EnvFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The file closes when it goes out of scope, so its content can be read once this returns. A
// failed open ends only this helper, not the calling test.
void write_file(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

std::optional<QString> no_lookup(const QString &) { return std::nullopt; }

// Gives a marker when there is no match, so that a variable set to nothing can be told from one
// never set.
QString value_of(const envfile::ParseResult &parsed, const QString &name)
{
    for (const auto &[key, value] : parsed.variables)
        if (key == name)
            return value;
    return QStringLiteral("<unset>");
}

} // namespace

TEST(DebugSetting, ParsesDecimalIntegersOnly)
{
    struct Case {
        const char *text;
        std::optional<int> expected;
    };
    // Space is ignored around the number but not inside it, leading zeros do not mean octal, and
    // numbers beyond int clamp to its nearest end.
    const Case cases[] = {
        {" 1 ", 1}, {"+1", 1}, {"-1", -1}, {"0", 0}, {"007", 7}, {"\t42\n", 42},
        {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN},
        {"", std::nullopt}, {"   ", std::nullopt}, {"true", std::nullopt}, {"1.0", std::nullopt},
        {"+", std::nullopt}, {"1 2", std::nullopt}, {"0x1", std::nullopt}, {"--1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(envfile::parse_debug(QString::fromUtf8(c.text)), c.expected) << "text: '" << c.text << "'";
}

TEST(EnvFileParse, HandlesExportQuotesCommentsAndExpansion)
{
    // A # after a space starts a comment, so PLAIN loses its tail, while one inside a word stays,
    // as in abc#def.
    const QString text = QStringLiteral(
        "# comment line\n"
        "export DEBUG=1\n"
        "PLAIN = some value   # trailing comment\n"
        "SINGLE='a ${PLAIN} b'\n"
        "DOUBLE=\"x ${PLAIN} \\\"q\\\"\"\n"
        "HASH=abc#def\n"
        "EMPTY=\n"
        "BARE\n"
        "FROM_ENV=${OUTSIDE}/bin\n"
        "DEFAULTED=${MISSING:-fallback}\n"
        "\r\n");
    const auto lookup = [](const QString &name) -> std::optional<QString> {
        if (name == QStringLiteral("OUTSIDE"))
            return QStringLiteral("/opt");
        return std::nullopt;
    };
    const envfile::ParseResult parsed = envfile::parse(text, lookup);
    EXPECT_TRUE(parsed.warnings.isEmpty()) << parsed.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(value_of(parsed, "DEBUG"), "1");
    EXPECT_EQ(value_of(parsed, "PLAIN"), "some value");
    EXPECT_EQ(value_of(parsed, "SINGLE"), "a ${PLAIN} b");
    EXPECT_EQ(value_of(parsed, "DOUBLE"), "x some value \"q\"");
    EXPECT_EQ(value_of(parsed, "HASH"), "abc#def");
    EXPECT_EQ(value_of(parsed, "EMPTY"), "");
    // A lone name sets nothing and gives no warning, unlike EMPTY=, which sets an empty value.
    EXPECT_EQ(value_of(parsed, "BARE"), "<unset>");
    EXPECT_EQ(value_of(parsed, "FROM_ENV"), "/opt/bin");
    EXPECT_EQ(value_of(parsed, "DEFAULTED"), "fallback");
}

TEST(EnvFileParse, SkipsBadLinesWithAWarningAndKeepsTheRest)
{
    const QString text = QStringLiteral(
        "GOOD1=a\n"
        "1BAD=x\n"
        "NOT A NAME=y\n"
        "OPEN='unterminated\n"
        "REF=${UNCLOSED\n"
        "just some words\n"
        "GOOD2=b\n");
    const envfile::ParseResult parsed = envfile::parse(text, no_lookup);
    // Five warnings for the five lines between GOOD1 and GOOD2: the unclosed quote does not
    // swallow the lines after it.
    EXPECT_EQ(parsed.warnings.size(), 5);
    ASSERT_EQ(parsed.variables.size(), 2u);
    EXPECT_EQ(value_of(parsed, "GOOD1"), "a");
    EXPECT_EQ(value_of(parsed, "GOOD2"), "b");
}

TEST(EnvFileSearch, FindsTheNearestFileUpwards)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program_dir = root.filePath("a/b/c");
    QDir().mkpath(program_dir);

    EXPECT_FALSE(envfile::find(program_dir).has_value());

    write_file(root.filePath("a/.env"), "DEBUG=1\n");
    ASSERT_TRUE(envfile::find(program_dir).has_value());
    EXPECT_EQ(*envfile::find(program_dir), QFileInfo(root.filePath("a/.env")).absoluteFilePath());

    // A folder named .env is not a file.
    QDir().mkpath(root.filePath("a/b/.env"));
    EXPECT_EQ(*envfile::find(program_dir), QFileInfo(root.filePath("a/.env")).absoluteFilePath());

    // The search starts in program_dir itself, so this file wins over the one two levels up.
    write_file(root.filePath("a/b/c/.env"), "DEBUG=0\n");
    EXPECT_EQ(*envfile::find(program_dir), QFileInfo(root.filePath("a/b/c/.env")).absoluteFilePath());
}

TEST(EnvFileMerge, NeverOverridesTheEnvironment)
{
    QTemporaryDir root;
    const QString path = root.filePath(".env");
    // Both the file and the environment define TAVREL_TEST_KEPT; the expected from-env-x shows
    // that expansion uses the environment's value too.
    write_file(path, "TAVREL_TEST_KEPT=from-file\nTAVREL_TEST_ADDED=from-file\nTAVREL_TEST_EXPANDED=${TAVREL_TEST_KEPT}-x\n");
    qputenv("TAVREL_TEST_KEPT", "from-env");
    qunsetenv("TAVREL_TEST_ADDED");
    qunsetenv("TAVREL_TEST_EXPANDED");

    QString error;
    QStringList warnings;
    ASSERT_TRUE(envfile::merge_into_environment(path, &error, &warnings)) << error.toStdString();
    EXPECT_EQ(qEnvironmentVariable("TAVREL_TEST_KEPT"), "from-env");
    EXPECT_EQ(qEnvironmentVariable("TAVREL_TEST_ADDED"), "from-file");
    EXPECT_EQ(qEnvironmentVariable("TAVREL_TEST_EXPANDED"), "from-env-x");
    // The environment is shared by the whole test process, so later tests would see these.
    qunsetenv("TAVREL_TEST_KEPT");
    qunsetenv("TAVREL_TEST_ADDED");
    qunsetenv("TAVREL_TEST_EXPANDED");
}

TEST(EnvFileMerge, RejectsTextThatIsNotUtf8)
{
    QTemporaryDir root;
    const QString path = root.filePath(".env");
    // The bytes ff and fe never occur in UTF-8, so the file is refused although its first line is
    // good.
    write_file(path, QByteArray("DEBUG=1\nNAME=\xff\xfe\n"));
    QString error;
    EXPECT_FALSE(envfile::merge_into_environment(path, &error, nullptr));
    EXPECT_TRUE(error.contains("UTF-8"));
}

namespace {

// Lines NAME<i>=<body with {prev} standing for the previous name>, after a first line.
QString chain(const QString &name, const QString &first, const QString &body, int lines)
{
    QString text = name + QStringLiteral("0=") + first + QLatin1Char('\n');
    for (int i = 1; i < lines; ++i) {
        QString line = body;
        // With name D and i = 1, {prev} becomes ${D0}; body keeps its marker for the next line.
        line.replace(QStringLiteral("{prev}"), QStringLiteral("${%1%2}").arg(name).arg(i - 1));
        text += name + QString::number(i) + QLatin1Char('=') + line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

TEST(EnvFileParse, ExpansionsPastTheSizeLimitsAreSkippedWithAWarning)
{
    using envfile::max_total_length;
    using envfile::max_value_length;
    const QString longest(max_value_length, QLatin1Char('v'));
    struct Case {
        const char *name;
        QString text;
        const char *kept;   // a variable that keeps its value, of this length
        qsizetype kept_length;
        const char *dropped; // a variable skipped with a warning
        qsizetype warnings = 1;
    };
    // Line Di holds 64 << i characters, so D9 has 32768 and D10, at 65536, is over the value
    // limit. Ci has only i + 1 characters, and there the total runs out: C0 to C1446 add up to
    // 1447 * 1448 / 2 = 1047628, and the 1448 of C1447 no longer fit. The T lines expect one
    // warning for each max_value_length + 1 characters that fit in the total left after B, plus a
    // last one, far fewer than 100 000.
    const Case cases[] = {
        {"24 doubling lines", chain("D", QString(64, QLatin1Char('x')), "{prev}{prev}", 24),
         "D9", 64 << 9, "D10"},
        {"40 000 chained references", chain("C", "x", "{prev}x", 40000), "C1000", 1001, "C1447"},
        {"many lines each expanding past the limit",
         "B=" + QString(20000, QLatin1Char('b')) + "\n" + QString("T=${B}${B}\n").repeated(100000),
         "B", 20000, "T", 1 + (max_total_length - 20000) / (max_value_length + 1)},
        {"a literal value over the limit", "L=" + longest + "w\n", nullptr, 0, "L"},
        {"a quoted value over the limit", "Q='" + longest + "w'\n", nullptr, 0, "Q"},
        {"a value of exactly the limit", "E=" + longest + "\nF=${E}\nG=${E}x\n", "F",
         max_value_length, "G"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const envfile::ParseResult parsed = envfile::parse(c.text, no_lookup);
        qsizetype total = 0;
        for (const auto &[name, value] : parsed.variables) {
            EXPECT_LE(value.size(), max_value_length) << name.toStdString();
            total += value.size();
        }
        EXPECT_LE(total, max_total_length);
        if (c.kept) {
            EXPECT_EQ(value_of(parsed, c.kept).size(), c.kept_length);
        }
        EXPECT_EQ(value_of(parsed, c.dropped), "<unset>");
        // A wrong count must end the test here, because front() needs a list that is not empty.
        ASSERT_EQ(parsed.warnings.size(), c.warnings);
        EXPECT_TRUE(parsed.warnings.front().contains("skipped")) << parsed.warnings.front().toStdString();
    }
}
