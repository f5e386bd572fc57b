// Each command group registers its subcommands on the top-level parser; a
// subcommand's callback does the work and reports failure by throwing
// ToolError (tool_error.h).
#pragma once

namespace CLI {
class App;
}

void add_random_command(CLI::App &app);
void add_sm2_commands(CLI::App &app);
void add_sm3_command(CLI::App &app);
void add_sm4_commands(CLI::App &app);
void add_store_commands(CLI::App &app);
void add_km_commands(CLI::App &app);
void add_list_command(CLI::App &app);
void add_demo_command(CLI::App &app);
