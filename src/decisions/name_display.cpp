/*
 * Rewrites outside text for the screen byte by byte: printable ASCII and well-formed UTF-8 stay,
 * while control bytes, DEL, C1 controls and broken UTF-8 become "\xNN" escapes. displayed_name
 * applies this only for a terminal. The emulated names swap kStandardStream for "<stdin>" or
 * "<stdout>".
 */
#include "decisions/name_display.h"

#include <cstdio>
#include <cstring>

#include "decisions/command_line.h"

namespace {

// The length of the well-formed UTF-8 sequence at `text` (its lead byte is
// above 127), or 0. Overlong forms, surrogates and values past U+10FFFF are not well-formed.
int utf8_sequence_length(const unsigned char* text) {
    const unsigned char lead = text[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The ranges follow UTF-8's rules: C0 and C1 leads could only be overlong, E0 needs a second
    // byte from A0, ED one up to 9F (else a surrogate), F0 one from 90, and F4 one up to 8F (else
    // past U+10FFFF).
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = text[i];
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        // The check stops at the first byte out of range, and the string's terminating zero is
        // always out of range, so it never reads past the end.
        if (next < min || next > max) return 0;
    }
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    char escaped[5];
    // Five bytes hold the four characters and the terminator: 0x1B gives "\x1B".
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
    out += escaped;
}

}  // namespace

std::string terminal_safe_text(const char* text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; bytes[i] != 0;) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const int length = byte >= 0x80 ? utf8_sequence_length(bytes + i) : 0;
        // U+0080 to U+009F are the C1 controls, CSI among them.
        const bool c1_control = length == 2 && byte == 0xC2 && bytes[i + 1] <= 0x9F;
        // A bad byte is escaped alone and scanning resumes at the next byte; for U+009B, bytes C2
        // 9B, both are escaped, while C3 A9 is copied whole.
        if (length == 0 || c1_control) {
            const int count = c1_control ? 2 : 1;
            for (int k = 0; k < count; ++k) append_escaped(out, bytes[i + static_cast<std::size_t>(k)]);
            i += static_cast<std::size_t>(count);
            continue;
        }
        out.append(text + i, static_cast<std::size_t>(length));
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string displayed_name(const char* name, bool to_terminal) {
    return to_terminal ? terminal_safe_text(name) : std::string(name);
}

const char* emulated_input_name(const char* name) {
    return std::strcmp(name, kStandardStream) == 0 ? "<stdin>" : name;
}

const char* emulated_output_name(const char* name) {
    return std::strcmp(name, kStandardStream) == 0 ? "<stdout>" : name;
}
