#include "stages/id3_tags.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "decisions/name_display.h"
#include "decisions/screen_texts.h"
#include "decisions/tag_check.h"
#include "stages/library_search.h"

namespace {

bool report(bool written) {
    if (!written) std::fputs(kOutputWriteError, stderr);
    return written;
}

struct FileContent {
    bool read = false;
    uint64_t size = 0;  // of the whole file
    uint64_t checksum = kChecksumStart;  // of the bytes from the offset on
};

FileContent content_of(int descriptor, uint64_t offset) {
    FileContent content;
    struct stat info;
    if (fstat(descriptor, &info) != 0) return content;
    content.size = static_cast<uint64_t>(info.st_size);
    uint8_t buffer[65536];
    for (uint64_t position = offset; position < content.size;) {
        ssize_t got = pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(position));
        if (got <= 0) return content;
        content.checksum = checksum_of(content.checksum, buffer, static_cast<std::size_t>(got));
        position += static_cast<uint64_t>(got);
    }
    content.read = true;
    return content;
}

// The tag in front, and behind it the very bytes the file held before, on disk.
bool tag_in_place(int descriptor, const FileContent& before) {
    if (fsync(descriptor) != 0) return false;
    uint8_t header[10];
    if (pread(descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    // No tag at all is right when there was nothing to write; then the file keeps its bytes.
    const uint64_t tag_length = id3v2_tag_length(header);
    const FileContent after = content_of(descriptor, tag_length);
    return after.read && after.size == before.size + tag_length && after.checksum == before.checksum;
}

}  // namespace

bool load_id3_tagger(const char* program_path, Id3Tagger& tagger) {
    std::string reason;
    tagger.library = load_program_library(program_path, kId3TaggerFileName, reason);
    const struct {
        const char* name;
        void** slot;
    } kEntryPoints[] = {
        {"kovexWriteCarriedId3Tag", reinterpret_cast<void**>(&tagger.api.write_tag)},
        {"kovexWriteCarriedId3TagToStream", reinterpret_cast<void**>(&tagger.api.write_tag_to_stream)},
    };
    bool bound = tagger.library != nullptr;
    for (const auto& entry : kEntryPoints) {
        *entry.slot = bound ? dlsym(tagger.library, entry.name) : nullptr;
        bound = bound && *entry.slot != nullptr;
    }
    if (!bound) std::fprintf(stderr, "  Could not load the ID3 tagger %s", kId3TaggerFileName);
    if (!bound && !reason.empty())
        std::fprintf(stderr, "\n  %s\n", displayed_name(reason.c_str(), isatty(STDERR_FILENO) == 1).c_str());
    return bound;
}

bool write_id3_tag(const Id3Tagger& tagger, const char* mp3_path, const TagFields& tags, const char* carried_from) {
    const int descriptor = open(mp3_path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return report(false);
    const FileContent before = content_of(descriptor, 0);
    // The tag library's word alone is not enough: it can report success for a
    // write that fell short (a full disk, a file-size limit).
    const bool written = before.read && tagger.api.write_tag(mp3_path, carried_from, &tags) == 0 &&
                         tag_in_place(descriptor, before);
    close(descriptor);
    return report(written);
}

bool write_id3_tag_to_stream(const Id3Tagger& tagger, std::FILE* output, const TagFields& tags,
                             const char* carried_from) {
    return report(tagger.api.write_tag_to_stream(output, carried_from, &tags) == 0);
}
