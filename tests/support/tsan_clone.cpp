// Only in the ThreadSanitizer build. Its clone() interceptor (LLVM 14 to 16) breaks the
// vfork-style clone() that QProcess uses to start a program: the child changes the parent's
// sanitizer state and the parent stops on a failed internal check. The test server is started
// through QProcess, so clone() goes straight to the C library here. The child only runs Qt's
// uninstrumented start-up code before it executes the program.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
  va_list more;
  va_start(more, argument);
  auto* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  auto* childTid = va_arg(more, pid_t*);
  va_end(more);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  return real(function, stack, flags, argument, parentTid, tls, childTid);
}
