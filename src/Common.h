#pragma once

#include <QString>
#include <optional>

// Paths and values shared by the whole program, fixed during start-up.
namespace Common {

// Directory of the absolute form of the first command-line argument.
QString get_base_directory();

// Computes the base directory and STYLESHEET_PATH from argv[0]; called once at start-up.
// A relative argv[0] is resolved against `start_directory`, the working directory the
// program was started in.
void init(const char *argv0, const QString &start_directory);

// style/stylesheet.qss under the base directory.
extern QString STYLESHEET_PATH;

// Device pixels per point of the main screen. No value until set_scale_factor runs.
void set_scale_factor(double factor);
std::optional<double> get_scale_factor();

// The DEBUG switch: nonzero prints diagnostic lines on standard output.
void set_debug(int value);
bool debug_enabled();

// A setting from the process environment (which start-up merged with .env);
// an empty text when it is not set.
QString setting(const char *name);

} // namespace Common
