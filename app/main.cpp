#include "startup.h"

int main(int argc, char** argv) { return runGalvora(argc, argv); }
