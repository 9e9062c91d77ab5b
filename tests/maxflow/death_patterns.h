// Regular expressions for the report of a failed library check, for death
// tests: "<file>:<line>: <function>: Assertion `<expression>' failed."
#ifndef TESTS_MAXFLOW_DEATH_PATTERNS_H
#define TESTS_MAXFLOW_DEATH_PATTERNS_H

#include <string>

// `text` with every character that is special in a POSIX extended regular
// expression escaped, so that the pattern matches the text itself.
inline std::string regex_escaped(const std::string& text)
{
    const std::string special = ".[]{}()\\*+?^$|";
    std::string pattern;
    for (char c : text) {
        if (special.find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The report of the failed check `expression` in `function`, a member
// defined in the source unit `unit` (its header or its source file). The
// quotes around the expression make the match exact.
inline std::string failed_check(const std::string& unit, const std::string& function,
                                const std::string& expression)
{
    return unit + "\\.(h|cpp):[0-9]+: .*" + function + ".*: Assertion `" + regex_escaped(expression) +
           "' failed";
}

#endif
