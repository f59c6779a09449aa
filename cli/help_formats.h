#pragma once

#include <QString>

// qzvade's manual page and bash completion, made from the command table and option lists that
// --help shows, so that the three never disagree. The build writes them (qzvade --man,
// qzvade --bash-completion) and cmake --install puts them in place.
namespace help_formats {

// The manual page in roff (man(7)).
QString man_page();

// A bash completion script: commands, the options each one takes, the drivers, and image
// files where a command wants one.
QString bash_completion();

} // namespace help_formats
