#pragma once
// Child processes for the benchmarks and tests, started with an argument vector and never
// through a shell, so that no path handed to them (a user's model, a build folder) is ever read
// as shell syntax.
#include <string>
#include <vector>

// Runs argv[0] (a path, not looked up on PATH) with the given arguments and waits for it. True
// when it started and exited with status 0. Its standard output is collected into *output when
// that is given, and left on this process's otherwise; standard error is always inherited.
bool runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);
