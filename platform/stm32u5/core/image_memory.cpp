/*
 * Finds the loaded object that holds a given symbol, walks its program headers and copies its
 * writable memory, so that restore() can put the same bytes back in place. The constructor does
 * the searching and the copying: it gets the object's load bias from the dynamic linker, and
 * visit() uses that to pick the object out of the process's list. The copy holds whatever the
 * memory contains at construction, so the object must be built before the image has changed its
 * data.
 */
#include "platform/stm32u5/core/image_memory.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vstm32 {
namespace {

struct Search {
    uintptr_t base = 0;
    std::vector<ImageMemory::Segment> loaded;
    std::vector<std::pair<uintptr_t, uintptr_t>> writable;
    std::pair<uintptr_t, uintptr_t> relro{0, 0};
};

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    // A return of 0 moves the iteration on to the next object; the 1 at the end stops it at the
    // match.
    if (info->dlpi_addr != search->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // p_memsz rather than the file size, so the range takes in .bss, which has no bytes in the
        // file.
        if (ph.p_type == PT_LOAD)
            search->loaded.push_back(
                ImageMemory::Segment{start, start + ph.p_memsz, (ph.p_flags & PF_W) != 0});
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W))
            search->writable.emplace_back(start, start + ph.p_memsz);
        if (ph.p_type == PT_GNU_RELRO)
            search->relro = {start, start + ph.p_memsz};
    }
    return 1;
}

} // namespace

ImageMemory::ImageMemory(const void* symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info))
        throw std::runtime_error("image: symbol not in a loaded object");
    Search search;
    // dlpi_addr is the load bias; find it from the object's base address.
    link_map* map = nullptr;
    // RTLD_NOLOAD yields a handle to the object already in memory and never loads another copy;
    // dlclose below gives back the reference it took.
    void* handle = dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
        search.base = map->l_addr;
    if (handle)
        dlclose(handle);
    dl_iterate_phdr(visit, &search);
    if (search.writable.empty())
        throw std::runtime_error("image: no writable segment found");
    segments_ = search.loaded;
    // With a segment at 0x3000-0x5000 and a read-only part at 0x3000-0x4000, the copy covers
    // 0x4000-0x5000. Writing to the protected part in restore() would fault. segments_ keeps the
    // full extents.
    for (auto [start, end] : search.writable) {
        // The relocation-read-only part is write-protected after loading and never changes.
        if (search.relro.first >= start && search.relro.first < end)
            start = std::max(start, search.relro.second);
        if (start >= end)
            continue;
        auto* p = reinterpret_cast<uint8_t*>(start);
        ranges_.push_back(Range{p, std::vector<uint8_t>(p, p + (end - start))});
    }
}

void ImageMemory::restore() const {
    for (const auto& range : ranges_)
        std::memcpy(range.start, range.initial.data(), range.initial.size());
}

size_t ImageMemory::size() const {
    size_t total = 0;
    for (const auto& range : ranges_)
        total += range.initial.size();
    return total;
}

} // namespace vstm32
