// kovex: audio (every format libsndfile reads, or raw PCM) to MP3, through the lame_enc.dll engine.
// The run is one straight pass in this fixed order; every stage either succeeds
// or ends it with -1. Nothing is released on an early exit: the process's end
// closes the files and removes an output that was not completed.

#include <climits>

#include "decisions/audio_format.h"
#include "decisions/command_line.h"
#include "decisions/engine_record.h"
#include "decisions/job_request.h"
#include "decisions/sample_layout.h"
#include "decisions/settings_rules.h"
#include "kovex_build.h"
#include "stages/audio_reader.h"
#include "stages/console_output.h"
#include "stages/encode_loop.h"
#include "stages/engine_binding.h"
#include "stages/folder_job.h"
#include "stages/id3_tags.h"
#include "stages/key_wait.h"
#include "stages/output_file.h"
#include "stages/run_files.h"
#include "stages/tag_probe.h"

int main(int argc, char** argv) {
    static char own_path[PATH_MAX];
    static RunRequest request;
    static EngineBinding engine;
    static RunFiles files;
    static Id3Tagger tagger;
    static AudioReader reader;
    static EncodeStream stream;

    prepare_standard_streams(files);
    program_path(argv[0], own_path);
    if (argc < 2) {
        for (int page = 1; page <= 3; ++page) {
            show_help_page(page, kVersionString);
            wait_for_enter();
        }
        return 0;
    }
    // A folder job runs this program once for each file, each run exactly the one below.
    if (is_folder_job(argc - 1, argv + 1)) return run_folder_job(argv[0], argc - 1, argv + 1, audio_file_seconds) ? 0 : -1;
    const NamingOutcome naming = decide_command_line(argc - 1, argv + 1, request);
    // Not one byte of screen text may reach an MP3 on standard output.
    if (request.mp3_to_standard_output) give_standard_output_to_the_mp3(files);
    show_ignored_words(request.ignored);
    if (request.kind == RunKind::help) {
        show_help_pages_without_waits(kVersionString);
        return 0;
    }
    if (request.kind == RunKind::version) {
        if (!bind_engine(own_path, engine)) return -1;
        show_version(engine.version, kVersionString);
        return 0;
    }
    if (naming != NamingOutcome::named) {
        show_command_line_refusal(naming);
        return -1;
    }
    const bool gui = request.switches.gui;
    // The input's own tags are read by the tagger only when its headers show some.
    const char* const tags_from =
        request.tags_from_input && input_carries_tags(request.names.input_name) ? request.names.input_name : nullptr;
    const bool tagged = any_tag(request.tags) || tags_from != nullptr;
    if (!bind_engine(own_path, engine)) return -1;
    if (tagged && !load_id3_tagger(own_path, tagger)) return -1;
    if (!gui) show_title_banner(engine.version, kVersionString);
    if (!open_input_file(request.names, files)) return -1;
    if (!output_spares_input(request.names, files)) return -1;

    // The input is judged before the output is touched: a refused input never
    // costs the user an existing file.
    const AudioInfo audio = open_audio_input(files.input, request.switches.raw_input,
                                             raw_format_of(request.raw_switches), reader);
    const InputVerdict verdict = judge_audio_input(audio);
    if (verdict != InputVerdict::accepted) {
        show_input_refusal(verdict, audio, gui);
        if (!gui) wait_for_enter();
        return -1;
    }
    RunSettings settings = resolve_settings(request.switches, request.argument_count, audio);
    EngineConfig config = engine_config_of(settings);
    const SampleLayout layout = sample_layout_of(
        audio, settings,
        sample_path_of(audio, engine.api.encode_chunk_int32 != nullptr, engine.api.encode_chunk_float != nullptr));
    if (!open_output_file(request.names, files)) return -1;

    // The screen shows what the engine really uses, so the stream opens first.
    if (!open_encode_stream(engine.api, config, stream)) return -1;
    adopt_engine_choice(config, settings);
    const uint64_t progress_size = progress_size_of(
        audio.raw ? audio.raw_values : progress_values(audio.frames, layout.file_channels));
    if (!gui) {
        show_settings_summary(settings, progress_size);
    } else {
        show_emulation_header(engine.version, kVersionString, request.names, settings);
    }
    show_channel_mix(layout, gui);
    // A stream that cannot be rewritten gets its tag before the first frame.
    if (tagged && !files.output_rewritable && !write_id3_tag_to_stream(tagger, files.output, request.tags, tags_from))
        return -1;
    ProgressDisplay display = progress_display_for(settings, progress_size);
    if (!encode_samples(engine.api, stream, reader, layout, files.output, !files.output_rewritable,
                        {show_progress, &display}))
        return -1;
    close_audio_input(reader);
    if (!close_run_files(files)) return -1;
    // A pipe or a device has no VBR header to write; the tag follows the LAME tag.
    bool lame_tag_written = false;
    if (files.output_rewritable) {
        if (!write_vbr_header(engine, files.output_path, lame_tag_written)) return -1;
        if (tagged && !write_id3_tag(tagger, files.output_path, request.tags, tags_from)) return -1;
    }
    if (!complete_output_file(files)) return -1;
    show_clipping(stream.dither.clipped, gui);
    show_run_complete(settings, lame_tag_written);
    if (!gui) wait_for_enter();
    return 0;
}
