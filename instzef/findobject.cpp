// `_dl_find_object` for the installer's statically linked unwinder. The C library has it only
// from version 2.35; the unwinder of this compiler's runtime calls it to find the unwind tables
// of the code an exception passes. Defined here over dl_iterate_phdr, the installer runs on
// glibc 2.34 as well, and exceptions (the extractor's errors) still find their handlers.
#include <cstdint>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

namespace {

struct Search {
    uintptr_t address;
    dl_find_object *result;
    bool found;
};

int inspect(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<Search *>(data);
    bool contains = false;
    uintptr_t start = UINTPTR_MAX, end = 0;
    void *ehFrame = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD) {
            const uintptr_t to = from + ph.p_memsz;
            if (search->address >= from && search->address < to) contains = true;
            if (from < start) start = from;
            if (to > end) end = to;
        } else if (ph.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<void *>(from);
        }
    }
    if (!contains) return 0;
    search->result->dlfo_flags = 0;
    search->result->dlfo_map_start = reinterpret_cast<void *>(start);
    search->result->dlfo_map_end = reinterpret_cast<void *>(end);
    search->result->dlfo_link_map = nullptr;
    search->result->dlfo_eh_frame = ehFrame;
    search->found = true;
    return 1;
}

} // namespace

extern "C" int _dl_find_object(void *address, dl_find_object *result) noexcept {
    Search search{reinterpret_cast<uintptr_t>(address), result, false};
    dl_iterate_phdr(inspect, &search);
    return search.found ? 0 : -1;
}
