// The ".anim" reader on any file on the card, played as the animation player plays it: opened in each of its
// two buffer modes (into an output of the file's size, and through its own buffer into a smaller output),
// every frame of "default" stepped to the end, then every other section once by its name, then each again,
// looping, queued behind the one before. A frame's output is host memory of exactly the size asked for, so
// a frame written past it is caught where it is copied. The reader leaves the heap as it found it, whether
// it took the file or refused it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/anim_file/anim_file.h"
#include "lib/anim_file/anim_file_i.h"
#include "lib/anim_file/components/anim_file_load.h"
#include "tests/fuzz/support/fake_card_file.h"
#include "tests/fuzz/support/heap_balance.h"
#include "tests/lib/toolbox/support/fake_storage.h"

namespace {

constexpr char kPath[] = "/ext/apps_assets/shared/animations/fuzz.anim";

// Steps until the section ends or a frame fails, or for `steps` at most: a section played once ends
// within its frame count, a looping one never does.
void play(AnimFile* anim, size_t steps) {
    for (size_t step = 0; step < steps; ++step) {
        uint32_t flags = anim_file_frame(anim).flags;
        if (flags & (AnimFileFrameFlagFinished | AnimFileFrameFlagError))
            return;
    }
}

void collect_name(const AnimFileSection* section, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(section->name);
}

void play_file(AnimFileOption option) {
    AnimFile* anim = anim_file_alloc(fake_storage::storage(), kPath, option);
    if (anim == nullptr)
        return;
    AnimFileInfo info = anim_file_info(anim);
    bool smaller = option == AnimFileOptionIntermediateInternalBuffer;
    size_t width = smaller ? std::max<size_t>(info.width / 2, 1) : info.width;
    size_t height = smaller ? std::max<size_t>(info.height - 1, 1) : info.height;
    std::vector<uint8_t> out(width * height * 4);
    anim_file_set_out_buf(anim, width, height, out.data());
    size_t frames = std::min<size_t>(info.frames, 512);
    play(anim, frames + 1);
    std::vector<std::string> names;
    anim_file_load_sections_iterate(&anim->meta, collect_name, &names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        if (name != "default" && anim_file_set_section(anim, AnimFilePlayFlagNone, name.c_str()))
            play(anim, frames + 1);
    }
    // Then as the player switches: each section queued behind the looping one before it, which it follows
    // once that has shown its last frame.
    for (const std::string& name : names) {
        if (anim_file_set_section(
                anim, static_cast<AnimFilePlayFlag>(AnimFilePlayFlagLoop | AnimFilePlayFlagFinishCurrent),
                name.c_str()))
            play(anim, 2 * frames + 2);
    }
    anim_file_free(anim);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(kPath, data, size, [](File*) {
        size_t free_before = fuzz_support::heap_free_bytes();
        play_file(AnimFileOptionNone);
        play_file(AnimFileOptionIntermediateInternalBuffer);
        fuzz_support::expect_heap_back_to(free_before);
    });
    return 0;
}
