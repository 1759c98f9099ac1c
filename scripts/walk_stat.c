/* The floor of noticing that a remembered run file changed, for scripts/bench_razuviz.py: lists
 * every folder under the root once (readdir, which is getdents64) and takes one fstatat of each
 * file by its name in its open folder. Prints the count of files and the sum of their sizes, so
 * that no call can be left out.
 *
 * Usage: walk_stat <root> */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long long files, bytes;

static int walk(int folder) {
  DIR* dir = fdopendir(folder);
  if (!dir) return close(folder), -1;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (entry->d_type == DT_DIR) {
      int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0 || walk(sub) != 0) return closedir(dir), -1;
      continue;
    }
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, 0) != 0) return closedir(dir), -1;
    files++;
    bytes += st.st_size;
  }
  return closedir(dir);
}

int main(int argc, char** argv) {
  if (argc != 2) return fprintf(stderr, "usage: walk_stat <root>\n"), 2;
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || walk(root) != 0) return perror(argv[1]), 1;
  printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
