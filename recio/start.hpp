// Start-up: the one entry of every program of the analysis.  Each program
// defines program_body; main() (start.cpp) passes it the arguments and ends
// the run with the status it returns.
//
// Linked with recio_start, main() first installs the run-time's signal
// handlers, and a body that returns 0 ends as recio::stop() does (every
// unit closed, standard output flushed); linked with program_start, main()
// only calls the body and returns its status.
#pragma once

#include <span>

// The arguments of the run, without the program's name.
using ProgramArguments = std::span<char* const>;

// The body of a program: its exit status, or it ends the run itself.
int program_body(ProgramArguments args);

// The arguments of main(), without the program's name.
inline ProgramArguments program_arguments(int argc, char** argv) {
  return ProgramArguments(argc > 0 ? argv + 1 : argv, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
}
