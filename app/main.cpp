#include "link_threads.h"
#include "startup.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int code = runGalvora(argc, argv);
  // A statement given up may still wait on a silent server in the background: it must neither
  // hold the program up nor run while the libraries it uses are torn down.
  if (!link_threads::waitForAll(2000)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
