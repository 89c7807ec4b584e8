// tervalodorvelian: the main program.
#include "launcher.h"

int main(int argc, char** argv) { return tervalo::launcher::run(argc, argv); }
