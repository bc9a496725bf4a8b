/* The floor of a run: what a run of ondrel cannot do without, and nothing
 * more. It replays a script made from one traced run (floor_script.py):
 * every child the run started, as `sh -c LINE` found through PATH and
 * waited for, and every change of a file that the run made, each with the
 * flushes that make it durable, in the order of the run.
 *
 * The script is a sequence of NUL-terminated fields; each record is a kind
 * and a fixed number of fields:
 *
 *   sh LINE                              sh -c LINE, waited for
 *   write TMPDIR TMPNAME DIR NAME BYTES  an atomic write: the removal of a
 *                                        leftover temporary, a new private
 *                                        temporary with BYTES bytes, mode
 *                                        0644, fsync, rename over DIR/NAME,
 *                                        fsync of DIR
 *   unlink DIR NAME                      unlink
 *   rmdir DIR NAME                       rmdir
 *   mkdir PATH                           mkdir, mode 0755
 *   symlink TARGET DIR NAME              symlink
 *   read PATH                            a file read whole, as a plain C
 *                                        reader reads it: open (no link
 *                                        followed, no wait), fstat, read
 *                                        until a read comes short with all
 *                                        its bytes or gives none, close
 *   list PATH                            a directory listed: open,
 *                                        getdents64 until the end; it stays
 *                                        open until the next list, and the
 *                                        files read in it meanwhile are
 *                                        opened through it by name
 *
 * The reading records come only in the second script that floor_script.py
 * makes when it is given one (READS_SCRIPT): the run's children, changes
 * and reading of the files it read, to tell how much of a run's time is
 * the reading itself, which no way of doing the tool's work can leave out.
 *
 * A C program linked only to the C library, so that its own start costs as
 * little as a program's can. Failures of the file calls are ignored (a
 * replay from a state that differs a little must still time the same
 * calls); a child that cannot start ends the replay with status 1.
 *
 * Usage: bench_floor SCRIPT
 */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static char* script;
static size_t script_size;
static size_t at;

static const char* next_field(void) {
  if (at >= script_size) {
    return NULL;
  }
  const char* field = script + at;
  at += strlen(field) + 1;
  return field;
}

static int read_script(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || (script = malloc((size_t)status.st_size + 1)) == NULL) {
    close(fd);
    return -1;
  }
  size_t got = 0;
  while (got < (size_t)status.st_size) {
    const ssize_t n = read(fd, script + got, (size_t)status.st_size - got);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    got += (size_t)n;
  }
  close(fd);
  script[got] = '\0';
  script_size = got;
  return 0;
}

static int run_shell(const char* line) {
  char* argv[] = {"sh", "-c", (char*)line, NULL};
  pid_t pid;
  if (posix_spawnp(&pid, "sh", NULL, NULL, argv, environ) != 0) {
    return -1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

static int open_directory(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

static void write_atomically(const char* tmpdir, const char* tmpname, const char* dir, const char* name, size_t bytes) {
  static char zeros[65536];
  const int from = open_directory(tmpdir);
  const int to = strcmp(tmpdir, dir) == 0 ? from : open_directory(dir);
  (void)unlinkat(from, tmpname, 0);
  const int fd = openat(from, tmpname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    size_t left = bytes;
    while (left > 0) {
      const ssize_t n = write(fd, zeros, left < sizeof zeros ? left : sizeof zeros);
      if (n <= 0) {
        break;
      }
      left -= (size_t)n;
    }
    (void)fchmod(fd, 0644);
    (void)fsync(fd);
    close(fd);
    (void)renameat(from, tmpname, to, name);
    (void)fsync(to);
  }
  if (to != from && to >= 0) {
    close(to);
  }
  if (from >= 0) {
    close(from);
  }
}

static void at_directory(const char* dir, const char* name, int flags) {
  const int fd = open_directory(dir);
  (void)unlinkat(fd, name, flags);
  if (fd >= 0) {
    close(fd);
  }
}

static char read_buffer[65536];

/* The directory listed last and its path: the files read in it are opened
 * through it by their names, as a reader of a listing opens them. */
static int listed = -1;
static char listed_path[4096];

static int open_for_reading(const char* path) {
  const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  const char* slash = strrchr(path, '/');
  const size_t length = slash != NULL ? (size_t)(slash - path) : 0;
  if (listed >= 0 && slash != NULL && strlen(listed_path) == length && strncmp(listed_path, path, length) == 0) {
    return openat(listed, slash + 1, flags);
  }
  return open(path, flags);
}

static void read_file(const char* path) {
  const int fd = open_for_reading(path);
  if (fd < 0) {
    return;
  }
  struct stat status;
  const size_t size = fstat(fd, &status) == 0 && status.st_size > 0 ? (size_t)status.st_size : 0;
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, read_buffer, sizeof read_buffer);
    if (n <= 0) {
      break;
    }
    got += (size_t)n;
    if ((size_t)n < sizeof read_buffer && size > 0 && got >= size) {
      break;
    }
  }
  close(fd);
}

static void list_directory(const char* path) {
  if (listed >= 0) {
    close(listed);
    listed = -1;
  }
  const int fd = strlen(path) < sizeof listed_path ? open_directory(path) : -1;
  if (fd < 0) {
    return;
  }
  while (syscall(SYS_getdents64, fd, read_buffer, sizeof read_buffer) > 0) {
  }
  listed = fd;
  strcpy(listed_path, path);
}

int main(int argc, char** argv) {
  if (argc != 2 || read_script(argv[1]) != 0) {
    fprintf(stderr, "usage: bench_floor SCRIPT (a readable script of floor_script.py)\n");
    return 1;
  }
  for (const char* kind; (kind = next_field()) != NULL;) {
    const char* f[5] = {NULL, NULL, NULL, NULL, NULL};
    const int count = strcmp(kind, "sh") == 0        ? 1
                      : strcmp(kind, "write") == 0   ? 5
                      : strcmp(kind, "unlink") == 0  ? 2
                      : strcmp(kind, "rmdir") == 0   ? 2
                      : strcmp(kind, "mkdir") == 0   ? 1
                      : strcmp(kind, "symlink") == 0 ? 3
                      : strcmp(kind, "read") == 0    ? 1
                      : strcmp(kind, "list") == 0    ? 1
                                                     : -1;
    for (int i = 0; i < count; ++i) {
      f[i] = next_field();
    }
    if (count < 0 || (count > 0 && f[count - 1] == NULL)) {
      fprintf(stderr, "bench_floor: a broken record (%s) in %s\n", kind, argv[1]);
      return 1;
    }
    if (strcmp(kind, "sh") == 0) {
      if (run_shell(f[0]) != 0) {
        fprintf(stderr, "bench_floor: cannot start sh\n");
        return 1;
      }
    } else if (strcmp(kind, "write") == 0) {
      write_atomically(f[0], f[1], f[2], f[3], (size_t)strtoull(f[4], NULL, 10));
    } else if (strcmp(kind, "unlink") == 0) {
      at_directory(f[0], f[1], 0);
    } else if (strcmp(kind, "rmdir") == 0) {
      at_directory(f[0], f[1], AT_REMOVEDIR);
    } else if (strcmp(kind, "mkdir") == 0) {
      (void)mkdir(f[0], 0755);
    } else if (strcmp(kind, "read") == 0) {
      read_file(f[0]);
    } else if (strcmp(kind, "list") == 0) {
      list_directory(f[0]);
    } else {
      const int fd = open_directory(f[1]);
      if (symlinkat(f[0], fd, f[2]) != 0) {
        /* ignored, as every file call's failure */
      }
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  if (listed >= 0) {
    close(listed);
  }
  free(script);
  return 0;
}
