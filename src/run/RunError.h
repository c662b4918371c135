#pragma once

#include <QString>
#include <stdexcept>

namespace run {

// What ends a run early: a module that cannot do what its values ask (a GOTO to an id that
// no module has, a value outside its list, a search that fails). The run ends with its
// end steps, and the text is reported.
class RunError : public std::runtime_error
{
public:
    explicit RunError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

// Module runs nested deeper than the interpreter allows (GOTO calls in a cycle): the run
// ends instead of exhausting the stack, and the user is told.
class NestingTooDeep : public RunError
{
public:
    using RunError::RunError;
};

} // namespace run
