// The process entry of a program that only takes the programs' entry
// (program_start): main() passes the arguments to the body and returns its
// status.  The programs of the record I/O run-time have start.cpp.
#include "recio/start.hpp"

int main(int argc, char** argv) { return program_body(program_arguments(argc, argv)); }
