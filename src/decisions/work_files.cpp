#include "decisions/work_files.h"

#include <cstdio>
#include <cstring>

namespace {

// A file name holds at most NAME_MAX bytes; the output's name is cut to leave
// room for the dot and the longer of the two endings.
constexpr char kTemporaryEnding[] = ".kovex-XXXXXX";
constexpr char kLockEnding[] = ".kovex-lock";
constexpr int kNameRoom = NAME_MAX - 1 - static_cast<int>(sizeof kTemporaryEnding - 1);

bool fits(int written, std::size_t capacity) { return written >= 0 && static_cast<std::size_t>(written) < capacity; }

}  // namespace

bool work_file_names_of(const char* output_path, WorkFileNames& names) {
    const char* slash = std::strrchr(output_path, '/');
    const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - output_path) + 1;
    const char* name = output_path + folder_length;
    const int name_length = static_cast<int>(strnlen(name, kNameRoom));
    return fits(std::snprintf(names.temporary_template, sizeof names.temporary_template, "%.*s.%.*s%s",
                              folder_length, output_path, name_length, name, kTemporaryEnding),
                sizeof names.temporary_template) &&
           fits(std::snprintf(names.lock, sizeof names.lock, "%.*s.%.*s%s", folder_length, output_path, name_length,
                              name, kLockEnding),
                sizeof names.lock);
}
