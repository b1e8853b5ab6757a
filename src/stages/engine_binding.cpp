#include "stages/engine_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "decisions/name_display.h"
#include "decisions/screen_texts.h"
#include "stages/library_search.h"


bool bind_engine(const char* program_path, EngineBinding& engine) {
    EngineApi& api = engine.api;
    std::string reason;
    engine.library = load_program_library(program_path, kEngineFileName, reason);
    if (engine.library == nullptr) {
        std::fputs("KOVA MP3 Encoder could not find the lame_enc.dll file.", stderr);
        // A file was there but did not load: say why, as "could not find" does not.
        if (!reason.empty()) std::fprintf(stderr, "\n  %s\n", displayed_name(reason.c_str(), isatty(STDERR_FILENO) == 1).c_str());
        return false;
    }
    // All are looked up before any is tested: the six are bound whole or not
    // at all; the two for wider samples are used when the engine has them.
    const struct {
        const char* name;
        void** slot;
        bool required;
    } kEntryPoints[] = {
        {"beInitStream", reinterpret_cast<void**>(&api.init_stream), true},
        {"beEncodeChunk", reinterpret_cast<void**>(&api.encode_chunk), true},
        {"beDeinitStream", reinterpret_cast<void**>(&api.deinit_stream), true},
        {"beCloseStream", reinterpret_cast<void**>(&api.close_stream), true},
        {"beVersion", reinterpret_cast<void**>(&api.version), true},
        {"beWriteVBRHeader", reinterpret_cast<void**>(&api.write_vbr_header), true},
        {"beEncodeChunkInt32", reinterpret_cast<void**>(&api.encode_chunk_int32), false},
        {"beEncodeChunkFloat", reinterpret_cast<void**>(&api.encode_chunk_float), false},
    };
    for (const auto& entry : kEntryPoints) *entry.slot = dlsym(engine.library, entry.name);
    for (const auto& entry : kEntryPoints) {
        if (entry.required && *entry.slot == nullptr) {
            std::fputs("LAME MP3 Engine appears to be incompatible with this interface.", stdout);
            return false;
        }
    }
    api.version(&engine.version);
    return true;
}

bool write_vbr_header(const EngineBinding& engine, const char* output_name, bool& written) {
    const EngineResult result = engine.api.write_vbr_header(output_name);
    // A first frame too small for the tag is libmp3lame's own choice, no failure.
    written = result == 0;
    if (result == 0 || result == kEngineNoVbrHeader) return true;
    // A regular file without its VBR header is not complete.
    std::fputs(kOutputWriteError, stderr);
    return false;
}
