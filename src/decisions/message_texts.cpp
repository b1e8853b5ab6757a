// The texts of the run's end and of its refusals.
#include <cstdio>

#include "decisions/screen_texts.h"
#include "decisions/text_building.h"

const char kCompletionPrompt[] = "\n\n  Encoding Process is complete... Press Enter to EXIT...";
const char kExitPrompt[] = "  Press Enter to Exit...";
const char kInputReadError[] = "  Input file read error";
const char kOutputWriteError[] = "  Output file write error";

std::string gui_closing_lines_text(const RunSettings& settings, bool lame_tag) {
    std::string out;
    // The doubled percent sign prints one "%", and the bitrate is shown with one decimal, so 192
    // gives "average: 192.0 kbps".
    append_format(out, "\naverage: %0.1f kbps   LR: 303 (100.0%%)\n", static_cast<double>(settings.bitrate));
    out += "\n";
    // The tag line appears only when lame_tag is set.
    if (lame_tag) out += "Writing LAME Tag...done\n";
    return out;
}

const char* command_line_refusal_text(NamingOutcome outcome) {
    static const struct {
        NamingOutcome outcome;
        const char* message;
    } kRefusals[] = {
        {NamingOutcome::refused_switch, "Cannot accept kovex [switch]"},
        {NamingOutcome::refused_switches, "Cannot accept kovex [switches]"},
        {NamingOutcome::name_too_long, "Cannot accept kovex [file name too long]"},
        {NamingOutcome::empty_argument, "Cannot accept kovex [empty argument]"},
    };
    for (const auto& refusal : kRefusals)
        if (refusal.outcome == outcome) return refusal.message;
    // An outcome not in the table gives an empty text; unlike the folder job's refusals, these
    // messages end without a newline.
    return "";
}

std::string input_refusal_text(InputVerdict verdict, const AudioInfo& info) {
    std::string out;
    switch (verdict) {
        // An accepted input gives an empty text.
        case InputVerdict::accepted:
            break;
        case InputVerdict::unreadable:
            // The library's reason is outside text: it is an argument, never the format.
            if (!info.from_pipe) {
                // The precision shows at most 127 bytes of the library's reason, however long it
                // is.
                append_format(out, "  Input file could not be read as audio: %.127s\n", info.library_reason);
            } else {
                append_format(out, "  Input file could not be read as audio from a pipe: %.127s Give the file by name.\n",
                              info.library_reason);
            }
            break;
        case InputVerdict::not_from_pipe:
            // The container's name is cut at 63 bytes.
            append_format(out, "  %.63s cannot be read from a pipe: give the file by name.\n", info.container_name);
            break;
        case InputVerdict::no_channels:
            out = "  Input file could not be read as audio: it has no channels.\n";
            break;
        case InputVerdict::too_many_channels:
            // The count is cast to unsigned so it matches %u whatever its own type.
            append_format(out, "  Input file has %u channels; at most 8 are supported.\n",
                          static_cast<unsigned>(info.channels));
            break;
        case InputVerdict::unsupported_rate:
            append_format(out, "  Input sample rate of %u Hz is not supported (8000 to 192000 Hz).\n",
                          static_cast<unsigned>(info.sample_rate));
            break;
    }
    return out;
}

std::string channel_mix_text(const SampleLayout& layout) {
    std::string out;
    // Only a mix from three or more channels down to stereo is announced; any other conversion
    // gives an empty text.
    if (layout.conversion != ChannelConversion::mix_to_stereo) return out;
    // The wording tells whether the weights came from the file's own channel map or from the
    // default order for its count.
    if (layout.mix.from_channel_map) {
        append_format(out, "  Mixing %u channels down to stereo by the file's channel layout\n",
                      static_cast<unsigned>(layout.file_channels));
    } else {
        append_format(out, "  Mixing %u channels down to stereo in the usual order for %u channels\n",
                      static_cast<unsigned>(layout.file_channels), static_cast<unsigned>(layout.file_channels));
    }
    return out;
}

std::string clipping_text(uint64_t clipped) {
    std::string out;
    // Nothing clipped gives no text. The text starts with a newline and ends without one, and the
    // count is cast because uint64_t need not be unsigned long long.
    if (clipped != 0)
        append_format(out, "\n  %llu samples beyond full scale were clipped to 16 bits",
                      static_cast<unsigned long long>(clipped));
    return out;
}
