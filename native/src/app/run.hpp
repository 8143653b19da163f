// The program's start: checks for the web view, assembles the application and runs it.
#pragma once

#include <string>
#include <vector>

#include "app/runtime_prompt.hpp"

namespace corvantis::app {

// Runs the program with its command line (the program path first) and answers the exit code.
// Returns 0 at once after the prompt when the web view is missing.
int run(std::vector<std::string> args, const PromptServices& services = system_prompt_services());

}  // namespace corvantis::app
