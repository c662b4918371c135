/*
 * Finds the nearest .env file, parses its text into name and value pairs, and adds those the
 * process lacks to its environment. Merging reads and decodes the whole file, then hands the text
 * to the parser together with a lookup into the environment. For each assignment the parser splits
 * off the name, strips quotes and comments, then expands references, asking that lookup before its
 * own earlier pairs. The environment is written after parsing has ended, so expansion sees it as
 * it was before the merge.
 */
#include "EnvFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <climits>

namespace envfile {

std::optional<QString> find(const QString &start_dir)
{
    QDir dir(QDir::cleanPath(QFileInfo(start_dir).absoluteFilePath()));
    while (true) {
        const QFileInfo candidate(dir.filePath(QStringLiteral(".env")));
        // Regular files only (a link to one counts); folders of that name do not.
        if (candidate.exists() && candidate.isFile())
            return candidate.absoluteFilePath();
        // Starting in /a/b, the candidates are /a/b/.env, /a/.env and /.env, in that order; the
        // root is searched too before giving up.
        if (dir.isRoot() || !dir.cdUp())
            return std::nullopt;
    }
}

namespace {

// isLetter accepts letters of other scripts too, so the bound of 128 keeps names to ASCII.
bool is_name_start(QChar c) { return c == QLatin1Char('_') || (c.isLetter() && c.unicode() < 128); }
bool is_name_char(QChar c) { return is_name_start(c) || (c.isDigit() && c.unicode() < 128) || c == QLatin1Char('.'); }

bool is_valid_name(const QString &name)
{
    if (name.isEmpty() || !is_name_start(name.front()))
        return false;
    for (QChar c : name)
        if (!is_name_char(c))
            return false;
    return true;
}

enum class Expansion { Done, Unterminated, TooLong };

// Expands ${NAME} and ${NAME:-default}, giving up as soon as the result grows past
// max_value_length.
Expansion expand(const QString &value, const std::function<std::optional<QString>(const QString &)> &resolve,
                 QString *out)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('$') && i + 1 < value.size() && value[i + 1] == QLatin1Char('{')) {
            // The first closing brace ends the reference, so a default cannot hold one: ${A:-x}y}
            // has the default x, followed by the plain text y}.
            const qsizetype close = value.indexOf(QLatin1Char('}'), i + 2);
            if (close < 0)
                return Expansion::Unterminated;
            const QString inner = value.mid(i + 2, close - i - 2);
            QString name = inner;
            std::optional<QString> fallback;
            const qsizetype dash = inner.indexOf(QStringLiteral(":-"));
            if (dash >= 0) {
                name = inner.left(dash);
                fallback = inner.mid(dash + 2);
            }
            // Found text is appended as it is and not scanned again, so a value that contains ${B}
            // cannot start a further expansion.
            const std::optional<QString> found = resolve(name.trimmed());
            // A default also replaces a value that is set but empty. With A empty, ${A:-x} gives x
            // and ${A} gives nothing; an unknown name without a default gives nothing either.
            if (found && !(found->isEmpty() && fallback))
                result += *found;
            else if (fallback)
                result += *fallback;
            i = close;
        } else {
            result += value[i];
        }
        if (result.size() > max_value_length)
            return Expansion::TooLong;
    }
    *out = result;
    return Expansion::Done;
}

enum class Quote { None, Single, Double };

// Splits the value part of an assignment. Returns false when it cannot be parsed.
bool parse_value(const QString &raw, QString *value, Quote *quote)
{
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        *value = QString();
        *quote = Quote::None;
        return true;
    }
    const QChar first = text.front();
    if (first == QLatin1Char('\'') || first == QLatin1Char('"')) {
        *quote = first == QLatin1Char('\'') ? Quote::Single : Quote::Double;
        QString result;
        qsizetype i = 1;
        bool closed = false;
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == first) {
                closed = true;
                break;
            }
            // Escapes count in double quotes only. A pair not listed here keeps its backslash, so
            // \d stays \d.
            if (*quote == Quote::Double && c == QLatin1Char('\\') && i + 1 < text.size()) {
                const QChar next = text[i + 1];
                if (next == QLatin1Char('n')) { result += QLatin1Char('\n'); ++i; continue; }
                if (next == QLatin1Char('t')) { result += QLatin1Char('\t'); ++i; continue; }
                if (next == QLatin1Char('"') || next == QLatin1Char('\\')) { result += next; ++i; continue; }
            }
            result += c;
        }
        if (!closed)
            return false;
        // After the closing quote only white space or a comment may follow: "a" # b is accepted,
        // "a"b is not.
        const QString rest = text.mid(i + 1).trimmed();
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('#')))
            return false;
        *value = result;
        return true;
    }
    *quote = Quote::None;
    QString result = text;
    // An unquoted value ends at a comment that follows white space.
    for (qsizetype i = 1; i < result.size(); ++i) {
        if (result[i] == QLatin1Char('#') && result[i - 1].isSpace()) {
            result = result.left(i);
            break;
        }
    }
    *value = result.trimmed();
    return true;
}

} // namespace

ParseResult parse(const QString &text, const Lookup &lookup)
{
    ParseResult parsed;
    // The latest definition of each name, for expansion.
    QHash<QString, qsizetype> defined;
    qsizetype total_length = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines[number];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QString body = line.trimmed();
        if (body.isEmpty() || body.startsWith(QLatin1Char('#')))
            continue;
        if (body.startsWith(QStringLiteral("export ")) || body.startsWith(QStringLiteral("export\t")))
            body = body.mid(7).trimmed();

        const auto warn = [&] {
            parsed.warnings << QStringLiteral(".env line %1 could not be parsed and was skipped").arg(number + 1);
        };

        // The first = splits the line, so A=b=c gives A the value b=c.
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (!is_valid_name(body))
                warn();
            continue; // a bare name adds nothing
        }
        const QString name = body.left(eq).trimmed();
        if (!is_valid_name(name)) {
            warn();
            continue;
        }
        QString value;
        Quote quote = Quote::None;
        bool too_long = false;
        if (!parse_value(body.mid(eq + 1), &value, &quote)) {
            warn();
            continue;
        }
        if (quote != Quote::Single) {
            const auto resolve = [&](const QString &ref) -> std::optional<QString> {
                if (lookup) {
                    if (auto found = lookup(ref))
                        return found;
                }
                // The hash holds positions rather than pointers, since the vector may move its
                // elements as it grows.
                if (const auto it = defined.constFind(ref); it != defined.cend())
                    return parsed.variables[std::size_t(*it)].second;
                return std::nullopt;
            };
            QString expanded;
            const Expansion expansion = expand(value, resolve, &expanded);
            if (expansion == Expansion::Unterminated) {
                warn();
                continue;
            }
            too_long = expansion == Expansion::TooLong;
            // After TooLong this is empty, because expand fills its output only on success;
            // too_long carries the outcome on.
            value = expanded;
        }
        too_long = too_long || value.size() > max_value_length;
        // Every value counts, skipped ones too, so that the work of expanding stays bounded.
        total_length += too_long ? max_value_length + 1 : value.size();
        if (total_length > max_total_length) {
            parsed.warnings << QStringLiteral(".env line %1 and the lines after it were skipped: the values of the file exceed %2 characters in all")
                                   .arg(number + 1)
                                   .arg(max_total_length);
            break;
        }
        if (too_long) {
            parsed.warnings << QStringLiteral(".env line %1 has a value longer than %2 characters and was skipped")
                                   .arg(number + 1)
                                   .arg(max_value_length);
            continue;
        }
        // Must come before the append: the current size is the index the new pair will get. A
        // repeated name points to its latest pair from here on.
        defined.insert(name, qsizetype(parsed.variables.size()));
        parsed.variables.emplace_back(name, value);
    }
    return parsed;
}

bool merge_into_environment(const QString &path, QString *error, QStringList *warnings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the environment file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // The error state is known only after the conversion above has run. A file with bad bytes is
    // refused whole, before anything reaches the environment.
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("the environment file %1 is not UTF-8 text").arg(path);
        return false;
    }
    // With the environment asked first, references agree with what the merge keeps: if A is 2 in
    // the environment and the file has A=1 and B=${A}, B becomes 2.
    const ParseResult parsed = parse(text, [](const QString &name) -> std::optional<QString> {
        const QByteArray key = name.toLocal8Bit();
        if (!qEnvironmentVariableIsSet(key.constData()))
            return std::nullopt;
        return qEnvironmentVariable(key.constData());
    });
    if (warnings)
        *warnings << parsed.warnings;
    for (const auto &[name, value] : parsed.variables) {
        const QByteArray key = name.toLocal8Bit();
        // A variable set to an empty text counts as set and is kept. For a name repeated in the
        // file the first pair wins, since adding it makes the name set.
        if (!qEnvironmentVariableIsSet(key.constData()))
            qputenv(key.constData(), value.toUtf8());
    }
    return true;
}

std::optional<int> parse_debug(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (trimmed[0] == QLatin1Char('+') || trimmed[0] == QLatin1Char('-')) {
        negative = trimmed[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= trimmed.size())
        return std::nullopt;
    long long magnitude = 0;
    bool overflow = false;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // After an overflow the sum stops growing, far below what long long can hold, but the
        // remaining characters are still checked: 99999999999x has no value.
        if (!overflow) {
            magnitude = magnitude * 10 + (c.unicode() - '0');
            if (magnitude > INT_MAX)
                overflow = true;
        }
    }
    // 2147483648 is past INT_MAX, so -2147483648 also comes through here and still gives its exact
    // value, INT_MIN.
    if (overflow)
        return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace envfile
