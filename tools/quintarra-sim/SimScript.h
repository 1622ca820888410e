#pragma once
#include <iosfwd>

// Runs a machine script from in, writing dumps to out and messages to err. Returns the exit
// status: 0 when every line was carried out, 2 at the first bad line (named by its number).
int RunScript(std::istream& in, std::ostream& out, std::ostream& err);
