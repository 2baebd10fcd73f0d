/* Preloaded into the program by program_cpu_linux.py: every thread, as it starts, writes its
   creator's thread id and its own to $QV_THREAD_LOG, so that the encoder's threads (the one
   the capture thread creates, and everything that one creates) can be told apart. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct Start {
  void* (*body)(void*);
  void* arg;
  long parent;
};

static void* Trampoline(void* p) {
  struct Start s = *(struct Start*)p;
  free(p);
  const char* path = getenv("QV_THREAD_LOG");
  FILE* f = path ? fopen(path, "a") : NULL;
  if (f) {
    fprintf(f, "%ld %ld\n", s.parent, (long)syscall(SYS_gettid));
    fclose(f);
  }
  return s.body(s.arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  static CreateFn real = NULL;
  if (!real) real = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
  struct Start* s = malloc(sizeof *s);
  if (!s) return real(thread, attr, body, arg);
  s->body = body;
  s->arg = arg;
  s->parent = (long)syscall(SYS_gettid);
  return real(thread, attr, Trampoline, s);
}
