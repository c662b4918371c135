#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The environment file (".env"): KEY=value lines merged into the process environment
// at start-up without overriding what the environment already holds.
namespace envfile {

// The first regular file named ".env" in start_dir or one of its parents, up to the root.
std::optional<QString> find(const QString &start_dir);

// The longest value a line may have once expanded, and the most that the values of one
// file may hold together, in characters: far above what settings need, and far below
// what would exhaust memory or the room that starting another program leaves them.
constexpr qsizetype max_value_length = 32 * 1024;
constexpr qsizetype max_total_length = 1024 * 1024;

struct ParseResult {
    std::vector<std::pair<QString, QString>> variables; // in file order
    QStringList warnings;                               // one per skipped line
};

// Looks a name up for ${NAME} expansion; no value when the name is unknown.
using Lookup = std::function<std::optional<QString>(const QString &)>;

// Parses the text of an environment file. Supported: "export " prefixes, single and double
// quotes (double quotes take \n, \t, \" and \\ escapes), "#" comments (whole lines, and after
// unquoted values when preceded by white space), and ${NAME} / ${NAME:-default} expansion in
// unquoted and double-quoted values. Expansion asks `lookup` first, then the variables defined
// earlier in the same file. A line without "=" that holds a valid name adds nothing; any other
// line that cannot be parsed is skipped with a warning, and so is a line whose value is
// longer than max_value_length. Once the values of the lines so far, skipped ones counted,
// pass max_total_length, that line and the rest of the file are skipped with one warning.
ParseResult parse(const QString &text, const Lookup &lookup);

// Reads the file at `path` (UTF-8) and adds each variable that the process environment does
// not hold yet. Returns false with `error` set when the file cannot be read or is not UTF-8.
bool merge_into_environment(const QString &path, QString *error, QStringList *warnings);

// Reads DEBUG as a decimal integer: surrounding white space and one leading sign allowed,
// nothing else. No value for anything that is not such an integer. Values beyond the range
// of int keep their sign and stay nonzero.
std::optional<int> parse_debug(const QString &text);

} // namespace envfile
