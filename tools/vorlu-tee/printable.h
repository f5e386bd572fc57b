// Names from the user or a file (identifiers, file names) as messages show
// them: a name with control characters must not drive the terminal.
#pragma once

#include <string>
#include <string_view>

// The text as it can be shown on a terminal: valid UTF-8 other than control
// characters (C0, DEL, C1) as it is, every other byte as \xNN.
std::string printable(std::string_view text);
