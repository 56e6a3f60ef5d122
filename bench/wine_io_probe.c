/* Reads files in 4 MiB blocks the way quorvane-cli's log reader does, to tell what Wine adds to
 * it: built for Linux (cc) and for Windows (x86_64-w64-mingw32-gcc, msvcrt as the program), run
 * over the same files. Modes:
 *   reuse   every block read into the same buffer: the file layer alone;
 *   fresh   every block read into a buffer allocated for it and freed after (4 MiB + 64 KiB,
 *           the size of the reader's blocks): the file layer and fresh memory for each block;
 *   lines   as reuse, and each block's lines found with memchr, as the reader does: adds the
 *           C runtime's memchr.
 * Prints the bytes read and, in lines mode, the lines; time it from outside (GNU time).
 *
 *   cc -O2 -o probe bench/wine_io_probe.c
 *   x86_64-w64-mingw32-gcc -O2 -static -o probe.exe bench/wine_io_probe.c
 *   ./probe fresh FILE...;  build-windows/quorvane-wine probe.exe fresh FILE...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HANDLE file_t;
static int open_file(const char* name, file_t* f) {
  *f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                   FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  return *f != INVALID_HANDLE_VALUE;
}
static long long read_file(file_t f, char* buffer, size_t size) {
  DWORD n = 0;
  return ReadFile(f, buffer, (DWORD)size, &n, NULL) ? (long long)n : -1;
}
static void close_file(file_t f) {
  CloseHandle(f);
}
#else
#include <fcntl.h>
#include <unistd.h>
typedef int file_t;
static int open_file(const char* name, file_t* f) {
  return (*f = open(name, O_RDONLY)) >= 0;
}
static long long read_file(file_t f, char* buffer, size_t size) {
  return read(f, buffer, size);
}
static void close_file(file_t f) {
  close(f);
}
#endif

enum { kBlock = 4 << 20, kAllocation = kBlock + (64 << 10) };

int main(int argc, char** argv) {
  if (argc < 3 ||
      (strcmp(argv[1], "reuse") && strcmp(argv[1], "fresh") && strcmp(argv[1], "lines"))) {
    fprintf(stderr, "usage: %s reuse|fresh|lines FILE...\n", argv[0]);
    return 2;
  }
  const int fresh = strcmp(argv[1], "fresh") == 0;
  const int lines = strcmp(argv[1], "lines") == 0;
  char* shared = fresh ? NULL : malloc(kAllocation);
  long long bytes = 0, line_count = 0;
  for (int i = 2; i < argc; ++i) {
    file_t f;
    if (!open_file(argv[i], &f)) {
      fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    for (;;) {
      char* buffer = fresh ? malloc(kAllocation) : shared;
      if (!buffer) return 1;
      const long long n = read_file(f, buffer, kBlock);
      if (n < 0) {
        fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      bytes += n;
      if (lines) {
        const char* p = buffer;
        const char* end = buffer + n;
        const char* lf;
        while ((lf = memchr(p, '\n', (size_t)(end - p))) != NULL) {
          ++line_count;
          p = lf + 1;
        }
      }
      if (fresh) free(buffer);
      if (n == 0) break;
    }
    close_file(f);
  }
  free(shared);
  printf("%lld bytes", bytes);
  if (lines) printf(", %lld lines", line_count);
  printf("\n");
  return 0;
}
