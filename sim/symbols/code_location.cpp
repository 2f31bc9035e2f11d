/*
 * Finds the function, file and line of code addresses in the running process with elfutils'
 * libdwfl. locate_call() and caller_symbol() step back from the return address and ask one shared
 * ProcessSymbols, which lists the mapped objects when it is built; one loaded later is not found.
 * If that setup fails, dwfl_ is empty and the lookups answer with nothing rather than an error.
 */
#include "sim/symbols/code_location.h"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace vsim {
namespace {

// The objects mapped into this process with their symbol tables and debug information, read once: they are
// all loaded before anything asks.
class ProcessSymbols {
  public:
    ProcessSymbols() : dwfl_(dwfl_begin(&callbacks_), dwfl_end) {
        if (!dwfl_)
            return;
        dwfl_report_begin(dwfl_.get());
        bool reported = dwfl_linux_proc_report(dwfl_.get(), getpid()) == 0;
        dwfl_report_end(dwfl_.get(), nullptr, nullptr);
        // Dropping the session makes module_of() answer null, so both lookups take their normal
        // "not found" path.
        if (!reported)
            dwfl_.reset();
    }

    std::optional<CodeLocation> locate(uintptr_t address) {
        // libdwfl loads symbols and debug information on demand, so even a lookup changes the
        // session; the lock lets one thread in at a time.
        std::lock_guard lock(mutex_);
        Dwfl_Module* module = module_of(address);
        if (!module)
            return std::nullopt;
        Dwfl_Line* source = dwfl_module_getsrc(module, address);
        int line = 0;
        const char* file =
            source ? dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
        if (!file)
            return std::nullopt;
        return CodeLocation{function_at(module, address), in_source_tree(file), static_cast<unsigned>(line)};
    }

    std::string symbol(uintptr_t address) {
        std::lock_guard lock(mutex_);
        Dwfl_Module* module = module_of(address);
        const char* name = module ? dwfl_module_addrname(module, address) : nullptr;
        return name ? name : "";
    }

  private:
    Dwfl_Module* module_of(uintptr_t address) {
        return dwfl_ ? dwfl_addrmodule(dwfl_.get(), address) : nullptr;
    }

    // The innermost subprogram or inlined call around the address, so that it names the function the
    // line belongs to; the symbol table's name when the debug information has none.
    static std::string function_at(Dwfl_Module* module, uintptr_t address) {
        // The bias is the distance between loaded addresses and those in the debug information,
        // and dwarf_getscopes() wants the latter: address 0x5010 with bias 0x4000 is looked up as
        // 0x1010.
        Dwarf_Addr bias = 0;
        Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
        Dwarf_Die* scopes = nullptr;
        int count = unit ? dwarf_getscopes(unit, address - bias, &scopes) : 0;
        std::string name;
        // The scopes come innermost first. Plain blocks and functions without a name are passed
        // over, and the search goes on outwards.
        for (int i = 0; i < count && name.empty(); ++i) {
            int tag = dwarf_tag(&scopes[i]);
            if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
                const char* die_name = dwarf_diename(&scopes[i]);
                name = die_name ? die_name : "";
            }
        }
        // dwarf_getscopes() allocates the array and leaves freeing it to the caller; without a
        // unit the pointer is still null, which free() accepts.
        std::free(scopes);
        if (name.empty()) {
            const char* symbol = dwfl_module_addrname(module, address);
            name = symbol ? symbol : "??";
        }
        return name;
    }

    static std::string in_source_tree(std::string_view file) {
        // The closing slash keeps a neighbouring folder whose name merely begins the same from
        // being cut.
        constexpr std::string_view kSourceDir = VANTREL_SOURCE_DIR "/";
        if (file.starts_with(kSourceDir))
            file.remove_prefix(kSourceDir.size());
        return std::string(file);
    }

    static inline char* debuginfo_path_ = nullptr;
    static inline const Dwfl_Callbacks callbacks_ = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                                     nullptr, &debuginfo_path_};
    std::unique_ptr<Dwfl, decltype(&dwfl_end)> dwfl_;
    std::mutex mutex_;
};

// Built on the first lookup; C++ makes other threads wait until the constructor is done.
ProcessSymbols& process_symbols() {
    static ProcessSymbols symbols;
    return symbols;
}

} // namespace

// A return address is the instruction after the call, which may belong to the next line or, when
// the call ends its function, to the next function. One byte less lies inside the call itself.
std::optional<CodeLocation> locate_call(uintptr_t return_address) {
    return process_symbols().locate(return_address - 1);
}

std::string caller_symbol(uintptr_t return_address) {
    return process_symbols().symbol(return_address - 1);
}

} // namespace vsim
