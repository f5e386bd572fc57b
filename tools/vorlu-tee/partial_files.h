// Partial outputs removed when the tool is interrupted. An OutputFile writes
// beside its final name and renames into place; SIGINT, SIGTERM, SIGHUP or
// SIGQUIT in between would leave the temporary copy behind, so each one is
// registered here while it exists and the handler unlinks every registered
// path before the signal ends the process as it would have otherwise.
#pragma once

#include <string>

// Installs the handlers; called once at start.
void install_partial_file_cleanup();
// Registers a temporary path (at most a few at once; more are refused with
// ToolError) until forget_partial_file is called with the same path.
void remember_partial_file(const std::string &path);
void forget_partial_file(const std::string &path);
