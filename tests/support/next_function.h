/* The definition a shim calls on to: the next one after the shim's, the C library's. dlsym gives
   an object pointer, which POSIX lets one use as a function pointer but ISO C cannot convert, so
   its bytes are copied into the function pointer at `into`. */
#pragma once

#include <dlfcn.h>
#include <string.h>

static void FindNext(void* into, const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(into, &found, sizeof found);
}
