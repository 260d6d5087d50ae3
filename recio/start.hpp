// Start-up: the run-time's main() installs the signal handlers, connects
// the standard units and calls the program body, which each program defines.
#pragma once

// The program body of a program; a return from it is a normal stop.
void program_body();
