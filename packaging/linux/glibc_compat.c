/* Keeps the static razuviz (the static preset) at glibc 2.34: Ubuntu 22.04 has 2.35,
 * RHEL 9 2.34, SteamOS 3.4 and later at least 2.34. The GCC 12 runtime that is linked
 * in was built against Debian 12's glibc 2.36 and asks for two newer symbols; the link
 * (-Wl,--wrap, CMakeLists.txt) sends those calls here instead:
 *   arc4random (2.36), which libstdc++'s std::random_device may call;
 *   _dl_find_object (2.35), with which libgcc's unwinder finds the frame tables of
 *   the code an exception passes through.
 * Each does what glibc's own does, with calls that glibc 2.34 has. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

uint32_t __wrap_arc4random(void);
int __wrap__dl_find_object(void *address, struct dl_find_object *result);

uint32_t __wrap_arc4random(void) {
  uint32_t value;
  /* As glibc's: without random bytes there is no safe way on. */
  if (getentropy(&value, sizeof value) != 0) abort();
  return value;
}

struct Search {
  uintptr_t address;
  uintptr_t pageSize;
  struct dl_find_object *result;
};

/* The object's mapping runs from its first loaded page to the end of its last segment,
 * as the dynamic loader records it; its frame table is the PT_GNU_EH_FRAME segment. */
static int searchObject(struct dl_phdr_info *info, size_t size, void *data) {
  struct Search *search = data;
  uintptr_t start = UINTPTR_MAX, end = 0;
  void *ehFrame = NULL;
  (void)size;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    uintptr_t from = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_LOAD) {
      uintptr_t pageStart = from & ~(search->pageSize - 1);
      if (pageStart < start) start = pageStart;
      if (from + segment->p_memsz > end) end = from + segment->p_memsz;
    } else if (segment->p_type == PT_GNU_EH_FRAME) {
      ehFrame = (void *)from;
    }
  }
  if (search->address < start || search->address >= end) return 0;
  search->result->dlfo_flags = 0;
  search->result->dlfo_map_start = (void *)start;
  search->result->dlfo_map_end = (void *)end;
  search->result->dlfo_link_map = NULL; /* the unwinder reads only the frame table */
  search->result->dlfo_eh_frame = ehFrame;
  return 1;
}

int __wrap__dl_find_object(void *address, struct dl_find_object *result) {
  struct Search search = {(uintptr_t)address, (uintptr_t)sysconf(_SC_PAGESIZE), result};
  return dl_iterate_phdr(searchObject, &search) ? 0 : -1;
}
