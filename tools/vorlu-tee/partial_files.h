// Partial outputs removed when the tool is interrupted. An OutputFile writes
// beside its final name and renames into place; SIGINT, SIGTERM, SIGHUP or
// SIGQUIT in between would leave the temporary copy behind, so each one is
// registered here while it exists and the handler unlinks every registered
// path before the signal ends the process as it would have otherwise.
#pragma once

#include <string>

// Installs the handlers; called once at start.
void install_partial_file_cleanup();
// Creates a file from a mkstemp template (path_template receives its name)
// and registers it, with the signals held off in between so that no signal
// finds the file made but not yet registered. At most a few at once: more
// are refused with ToolError. Returns the descriptor, or -1 with errno set.
int make_partial_file(std::string &path_template);
// Ends the registration, once the file is renamed into place or removed.
void forget_partial_file(const std::string &path);
