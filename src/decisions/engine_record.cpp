/*
 * Translates the resolved run settings into the engine's configuration record, and back.
 * engine_config_of zeroes the whole record, stamps its kind, version and size, and copies each
 * setting, with a fixed psychoacoustic model and VBR method; the mode kind goes through the pairs
 * table. init_engine_config does the same for default settings. After the engine opens the stream,
 * adopt_engine_choice copies the output rate and constant bitrate it wrote back into the settings.
 */
#include "decisions/engine_record.h"

#include <cstring>

namespace {

// The channel mode lives in both records; they always change together, paired so.
struct ModePair {
    int mode_kind;
    int32_t engine_mode;
};

constexpr ModePair kModePairs[] = {
    {kModeStereo, kEngineModeStereo},
    {kModeMono, kEngineModeMono},
    {kModeJointStereo, kEngineModeJointStereo},
    {kModeDualChannel, kEngineModeDualChannel},
};

constexpr uint32_t kPsychoacousticModel = 1;
constexpr int32_t kVbrMethod = 2;  // the engine's default VBR method

}  // namespace

int32_t engine_mode_of(int mode_kind) {
    for (const ModePair& pair : kModePairs)
        if (pair.mode_kind == mode_kind) return pair.engine_mode;
    // A mode kind missing from the table falls back to joint stereo rather than failing.
    return kEngineModeJointStereo;
}

EngineConfig engine_config_of(const RunSettings& settings) {
    EngineConfig config;
    // Zeroing first leaves every field that no setting names, and any padding, at zero.
    std::memset(&config, 0, sizeof config);
    config.config_kind = kEngineConfigKind;
    config.struct_version = kEngineConfigVersion;
    config.struct_size = kEngineConfigSize;
    config.input_rate = static_cast<uint32_t>(settings.input_rate);
    config.output_rate = static_cast<uint32_t>(settings.output_rate);
    config.mode = engine_mode_of(settings.mode_kind);
    config.bitrate = static_cast<uint32_t>(settings.bitrate);
    config.max_bitrate = static_cast<uint32_t>(settings.engine_max_bitrate);
    config.preset = settings.engine_preset;
    config.psy_model = kPsychoacousticModel;
    config.private_flag = static_cast<uint32_t>(settings.private_flag);
    config.crc_flag = static_cast<uint32_t>(settings.crc_flag);
    config.copyright_flag = static_cast<uint32_t>(settings.copyright_flag);
    config.original_flag = static_cast<uint32_t>(settings.original_flag);
    config.vbr_header_flag = static_cast<uint32_t>(settings.vbr_header_flag);
    config.vbr_flag = static_cast<uint32_t>(settings.vbr_flag);
    config.vbr_quality = settings.engine_vbr_quality;
    config.abr = static_cast<uint32_t>(settings.abr_flag);
    config.vbr_method = kVbrMethod;
    config.no_reservoir_flag = static_cast<uint32_t>(settings.no_reservoir_flag);
    config.strict_iso_flag = static_cast<uint32_t>(settings.strict_iso_flag);
    return config;
}

void init_engine_config(EngineConfig& config) { config = engine_config_of(RunSettings{}); }

void adopt_engine_choice(const EngineConfig& config, RunSettings& settings) {
    // A zero output rate in the record means nothing was written back, so the input rate stands;
    // for example, 44100 in and 0 back gives 44100.
    settings.output_rate = config.output_rate != 0 ? static_cast<int>(config.output_rate) : settings.input_rate;
    // Only a constant-bitrate run adopts the engine's bitrate. VBR and ABR runs keep their own
    // setting, and so does a run where the engine wrote back a zero bitrate.
    if (settings.vbr_flag == 0 && settings.abr_flag == 0 && config.bitrate != 0)
        settings.bitrate = static_cast<int>(config.bitrate);
}
