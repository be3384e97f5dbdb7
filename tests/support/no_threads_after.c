/* Loaded into the converter by a test: every pthread_create after the first
   QUORVEL_THREADS_ALLOWED ones fails with EAGAIN, as on a system out of threads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

#include "next_function.h"

static atomic_int created;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!real) FindNext(&real, "pthread_create");
  const char* allowed = getenv("QUORVEL_THREADS_ALLOWED");
  if (atomic_fetch_add(&created, 1) >= (allowed ? atoi(allowed) : 0)) return EAGAIN;
  return real(thread, attr, start, arg);
}
