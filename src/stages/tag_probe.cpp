#include "stages/tag_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decisions/input_tags.h"

namespace {

// A file of more chunks than this is left to the tagger to judge.
constexpr int kMostHeaders = 4096;

std::size_t read_at(int descriptor, uint64_t offset, unsigned char* bytes, std::size_t length) {
    const ssize_t got = pread(descriptor, bytes, length, static_cast<off_t>(offset));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool info_carries_tags(int descriptor, const TagHeaderVerdict& verdict) {
    unsigned char body[kInfoBytesRead];
    return info_list_carries_tags(body, read_at(descriptor, verdict.body_offset, body, verdict.body_length),
                                  verdict.body_size);
}

bool headers_carry_tags(int descriptor) {
    unsigned char bytes[kTagHeaderBytes];
    const TagContainer container = tag_container_of(bytes, read_at(descriptor, 0, bytes, sizeof bytes));
    if (container == TagContainer::none) return false;
    uint64_t offset = first_tag_header_offset(container);
    for (int header = 0; header < kMostHeaders; ++header) {
        const std::size_t got = read_at(descriptor, offset, bytes, sizeof bytes);
        const TagHeaderVerdict verdict = judge_tag_header(container, offset, bytes, got);
        if (verdict.carries_tags) return true;
        if (verdict.read_body && info_carries_tags(descriptor, verdict)) return true;
        if (verdict.last) return false;
        offset = verdict.next_offset;
    }
    return true;
}

}  // namespace

bool input_carries_tags(const char* input_name) {
    // Only a regular file is opened: opening a FIFO would let its writer start
    // (and die of a broken pipe when this closes it), and reading would take its bytes.
    struct stat status;
    if (stat(input_name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int descriptor = open(input_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return false;
    const bool carries = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && headers_carry_tags(descriptor);
    close(descriptor);
    return carries;
}
