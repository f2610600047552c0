// The specfixed executable: the program on the process's own streams.
#include <cstdio>

#include "programs.h"

int main(int argc, char** argv) { return specfixed_main(argc, argv, stdin, stdout); }
