// kovex_id3.so: the ID3v2 tag of an MP3, written with TagLib, the library
// music players and taggers use. It carries the input's own tags and front
// cover, read with TagLib too, and the fields of the tag switches over them.

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tagger_interface/id3_tagger_api.h"

#define ID3_TAGGER_EXPORT __attribute__((visibility("default")))

namespace {

using TagLib::ByteVector;
using TagLib::PropertyMap;
using TagLib::String;
using TagLib::StringList;
namespace ID3v2 = TagLib::ID3v2;

// ID3v2.3, which every player reads; its text is Latin-1 or UTF-16.
constexpr ID3v2::Version kTagVersion = ID3v2::v3;

const struct {
    const char* frame_id;
    const char* Id3TagFields::*field;
} kTextFrames[] = {
    {"TIT2", &Id3TagFields::title}, {"TPE1", &Id3TagFields::artist}, {"TALB", &Id3TagFields::album},
    {"TDRC", &Id3TagFields::year},  {"TRCK", &Id3TagFields::track},  {"TCON", &Id3TagFields::genre},
};

// Whether `text` (`length` bytes) is well-formed UTF-8: no stray continuation
// byte, no sequence cut short, no overlong two-byte form.
bool is_utf8(const unsigned char* text, std::size_t length) {
    const unsigned char* end = text + length;
    while (text < end) {
        unsigned char lead = *text++;
        int following = lead < 0x80             ? 0
                        : (lead & 0xE0) == 0xC0 ? 1
                        : (lead & 0xF0) == 0xE0 ? 2
                        : (lead & 0xF8) == 0xF0 ? 3
                                                : -1;
        if (following < 0 || (following == 1 && lead < 0xC2) || following > end - text) return false;
        for (; following > 0; --following)
            if ((*text++ & 0xC0) != 0x80) return false;
    }
    return true;
}

// The command line's text, and the text chunks of WAV and AIFF files, are
// UTF-8 from today's tools; text that is not is taken as Latin-1, byte for
// byte, rather than lost.
String text_of(const char* bytes, std::size_t length) {
    bool utf8 = is_utf8(reinterpret_cast<const unsigned char*>(bytes), length);
    return String(ByteVector(bytes, static_cast<unsigned int>(length)), utf8 ? String::UTF8 : String::Latin1);
}

String text_of(const char* bytes) { return text_of(bytes, std::strlen(bytes)); }

// Plain ASCII stays Latin-1, as LAME writes it; anything else is UTF-16.
String::Type encoding_of(const StringList& texts) {
    for (const String& text : texts)
        if (!text.isAscii()) return String::UTF16;
    return String::Latin1;
}

String::Type encoding_of(const String& text) { return encoding_of(StringList(text)); }

// ---- What the input carries ----

struct Carried {
    PropertyMap properties;
    std::unique_ptr<ID3v2::AttachedPictureFrame> cover;
};

template <std::size_t N>
const char* key_of(const CarriedTextChunk (&table)[N], const ByteVector& id) {
    for (const CarriedTextChunk& chunk : table)
        if (id == ByteVector(chunk.id, 4)) return chunk.key;
    return nullptr;
}

// A text chunk's value: its bytes up to the first zero byte.
String chunk_text(const ByteVector& data) {
    int end = data.find(ByteVector(1, '\0'));
    unsigned int length = end < 0 ? data.size() : static_cast<unsigned int>(end);
    return text_of(data.data(), length);
}

// Adds `value` under `key` unless the key is already given (an ID3 chunk's
// field over a text chunk's, the first text chunk over a later one).
void add_missing(PropertyMap& properties, const String& key, const StringList& values) {
    if (!values.isEmpty() && !properties.contains(key)) properties.insert(key, values);
}

// The fields of LIST INFO: a list of sub-chunks, each an id, a
// little-endian length and the text.
void read_info_list(const ByteVector& list, PropertyMap& info) {
    for (unsigned int at = 4; at + 8 <= list.size();) {
        const ByteVector id = list.mid(at, 4);
        const unsigned int length = list.toUInt(at + 4, false);
        if (length > list.size() - at - 8) break;
        const char* key = key_of(kCarriedInfoChunks, id);
        const String text = chunk_text(list.mid(at + 8, length));
        if (key != nullptr && !text.isEmpty() && !info.contains(key)) info.insert(key, StringList(text));
        at += 8 + length + (length & 1);
    }
}

// TagLib reads a WAV file's ID3 chunk; its LIST INFO and an AIFF file's
// NAME, AUTH, (c) and ANNO chunks are read here, through the chunk access the
// RIFF classes give their own kind.
struct WavChunks : TagLib::RIFF::WAV::File {
    explicit WavChunks(TagLib::IOStream* stream) : TagLib::RIFF::WAV::File(stream, false) {}
    PropertyMap text_chunks() {
        PropertyMap info;
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            if (chunkName(i) != "LIST") continue;
            const ByteVector list = chunkData(i);
            if (list.startsWith("INFO")) read_info_list(list, info);
        }
        return info;
    }
};

struct AiffChunks : TagLib::RIFF::AIFF::File {
    explicit AiffChunks(TagLib::IOStream* stream) : TagLib::RIFF::AIFF::File(stream, false) {}
    PropertyMap text_chunks() {
        PropertyMap texts;
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            const char* key = key_of(kCarriedAiffChunks, chunkName(i));
            if (key == nullptr) continue;
            const String text = chunk_text(chunkData(i));
            if (text.isEmpty()) continue;
            // Several ANNO chunks are several comments.
            StringList values = texts[key];
            values.append(text);
            texts.replace(key, values);
        }
        return texts;
    }
};

using PictureFrame = std::unique_ptr<ID3v2::AttachedPictureFrame>;

PictureFrame picture_frame(const ByteVector& data, const String& mime, const String& description, int type) {
    PictureFrame frame(new ID3v2::AttachedPictureFrame());
    frame->setPicture(data);
    frame->setMimeType(mime);
    frame->setDescription(description);
    frame->setType(static_cast<ID3v2::AttachedPictureFrame::Type>(type));
    return frame;
}

// The picture marked front cover, or else the first, its kind kept.
PictureFrame cover_of(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (chosen == nullptr) chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            chosen = picture;
            break;
        }
    }
    if (chosen == nullptr) return nullptr;
    return picture_frame(chosen->data(), chosen->mimeType(), chosen->description(), chosen->type());
}

PictureFrame cover_of(const ID3v2::Tag* tag) {
    const ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (const ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<const ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) continue;
        if (chosen == nullptr) chosen = picture;
        if (picture->type() == ID3v2::AttachedPictureFrame::FrontCover) {
            chosen = picture;
            break;
        }
    }
    if (chosen == nullptr) return nullptr;
    return picture_frame(chosen->picture(), chosen->mimeType(), chosen->description(), chosen->type());
}

// A track or disc number and its total, which Vorbis comments keep apart,
// become ID3's "n/N"; a number that already holds its total stays as it is.
void join_totals(PropertyMap& properties) {
    const struct {
        const char* number;
        const char* totals[2];
    } kNumbers[] = {
        {"TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"}},
        {"DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"}},
    };
    for (const auto& number : kNumbers) {
        for (const char* total_key : number.totals) {
            if (!properties.contains(number.number) || !properties.contains(total_key)) continue;
            StringList numbers = properties[number.number];
            const StringList totals = properties[total_key];
            if (numbers.size() != 1 || totals.size() != 1 || numbers.front().find("/") >= 0) continue;
            properties.replace(number.number, StringList(numbers.front() + "/" + totals.front()));
            properties.erase(total_key);
        }
    }
}

// Reads what `path` carries; nothing when TagLib cannot read it.
Carried read_input(const char* path) {
    Carried carried;
    TagLib::FileStream stream(path, true);
    if (!stream.isOpen()) return carried;
    if (TagLib::RIFF::WAV::File::isSupported(&stream)) {
        WavChunks wav(&stream);
        if (!wav.isValid()) return carried;
        if (wav.hasID3v2Tag()) {
            carried.properties = wav.ID3v2Tag()->properties();
            carried.cover = cover_of(wav.ID3v2Tag());
        }
        const PropertyMap info = wav.text_chunks();
        for (auto it = info.begin(); it != info.end(); ++it) add_missing(carried.properties, it->first, it->second);
    } else if (TagLib::RIFF::AIFF::File::isSupported(&stream)) {
        AiffChunks aiff(&stream);
        if (!aiff.isValid()) return carried;
        if (aiff.hasID3v2Tag()) {
            carried.properties = aiff.tag()->properties();
            carried.cover = cover_of(aiff.tag());
        }
        const PropertyMap texts = aiff.text_chunks();
        for (auto it = texts.begin(); it != texts.end(); ++it) add_missing(carried.properties, it->first, it->second);
    } else {
        TagLib::FileRef file(&stream, false);
        if (file.isNull()) return carried;
        carried.properties = file.file()->properties();
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file.file())) {
            carried.cover = cover_of(flac->pictureList());
        } else if (auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag())) {
            carried.cover = cover_of(comment->pictureList());
        } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
            if (mpeg->hasID3v2Tag()) carried.cover = cover_of(mpeg->ID3v2Tag());
        }
    }
    join_totals(carried.properties);
    return carried;
}

// ---- The tag ----

// Frames of ID3v2.4 that TagLib leaves out of an ID3v2.3 tag (sort orders,
// mood, release and tagging dates…): their fields go into TXXX frames under
// the property's own key, which TagLib reads back as that key.
bool dropped_from_v23(const ByteVector& frame_id) {
    static const char* const kDropped[] = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDRL", "TDTG",
                                           "TMOO", "TPRO", "TSOA", "TSOT", "TSST", "TSOP"};
    for (const char* id : kDropped)
        if (frame_id == ByteVector(id, 4)) return true;
    return false;
}

void carry_properties(ID3v2::Tag& tag, const PropertyMap& carried) {
    PropertyMap kept;
    TagLib::List<ID3v2::Frame*> user_frames;
    for (auto it = carried.begin(); it != carried.end(); ++it) {
        ID3v2::Frame* probe = ID3v2::Frame::createTextualFrame(it->first, it->second);
        const bool dropped = probe != nullptr && dropped_from_v23(probe->frameID());
        delete probe;
        if (dropped)
            user_frames.append(new ID3v2::UserTextIdentificationFrame(it->first, it->second));
        else
            kept.insert(it->first, it->second);
    }
    // Setting properties removes every frame of a key not set, so the TXXX frames come after.
    tag.setProperties(kept);
    for (ID3v2::Frame* frame : user_frames) tag.addFrame(frame);
}

// Every text in the tag gets the encoding of its own text.
void settle_encodings(ID3v2::Tag& tag) {
    for (ID3v2::Frame* frame : tag.frameList()) {
        if (auto* text = dynamic_cast<ID3v2::TextIdentificationFrame*>(frame)) {
            text->setTextEncoding(encoding_of(text->fieldList()));
        } else if (auto* comment = dynamic_cast<ID3v2::CommentsFrame*>(frame)) {
            StringList texts(comment->text());
            texts.append(comment->description());
            comment->setTextEncoding(encoding_of(texts));
        } else if (auto* lyrics = dynamic_cast<ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            StringList texts(lyrics->text());
            texts.append(lyrics->description());
            lyrics->setTextEncoding(encoding_of(texts));
        } else if (auto* picture = dynamic_cast<ID3v2::AttachedPictureFrame*>(frame)) {
            picture->setTextEncoding(encoding_of(picture->description()));
        }
    }
}

// ID3v2.3 writes a year as four digits; TagLib drops a shorter one.
String year_of(const char* value) {
    std::size_t digits = std::strspn(value, "0123456789");
    if (digits == 0 || digits > 4 || value[digits] != '\0') return text_of(value);
    char padded[5];
    std::snprintf(padded, sizeof padded, "%04d", std::atoi(value));
    return String(padded, String::Latin1);
}

void fill_switch_fields(ID3v2::Tag& tag, const Id3TagFields& fields) {
    for (const auto& frame : kTextFrames) {
        const char* value = fields.*frame.field;
        if (value == nullptr) continue;
        const String text = frame.field == &Id3TagFields::year ? year_of(value) : text_of(value);
        tag.removeFrames(frame.frame_id);
        auto* text_frame = new ID3v2::TextIdentificationFrame(frame.frame_id, String::Latin1);
        text_frame->setText(text);
        tag.addFrame(text_frame);  // the tag owns its frames
    }
    if (fields.comment != nullptr) {
        tag.removeFrames("COMM");
        auto* comment = new ID3v2::CommentsFrame(String::Latin1);
        comment->setLanguage("eng");
        comment->setText(text_of(fields.comment));
        tag.addFrame(comment);
    }
}

// The input's fields and front cover, then each field of the tag switches in
// place of the input's own.
void fill_tag(ID3v2::Tag& tag, const Id3TagFields& fields, const char* input_path) {
    if (input_path != nullptr) {
        Carried carried = read_input(input_path);
        carry_properties(tag, carried.properties);
        if (carried.cover != nullptr) {
            tag.removeFrames("APIC");
            tag.addFrame(carried.cover.release());
        }
    }
    fill_switch_fields(tag, fields);
    settle_encodings(tag);
}

// Whether the tag as ID3v2.3 holds a frame: TagLib drops frames that version
// cannot hold (a year it cannot read) and would write a header with padding only.
bool holds_a_frame(const ID3v2::Tag& tag) {
    constexpr unsigned kHeaderSize = 10;
    ByteVector bytes = tag.render(kTagVersion);
    return bytes.size() > kHeaderSize && bytes[kHeaderSize] != 0;
}

}  // namespace

// No exception crosses into the program: a failure is a result. A tag with
// nothing in it is not written.
ID3_TAGGER_EXPORT int kovexWriteCarriedId3Tag(const char* mp3_path, const char* input_path,
                                              const Id3TagFields* fields) {
    if (mp3_path == nullptr || fields == nullptr) return 1;
    try {
        TagLib::MPEG::File file(mp3_path, false);
        if (!file.isValid()) return 1;
        ID3v2::Tag& tag = *file.ID3v2Tag(true);
        fill_tag(tag, *fields, input_path);
        if (!holds_a_frame(tag)) return 0;
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, kTagVersion) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

ID3_TAGGER_EXPORT int kovexWriteCarriedId3TagToStream(std::FILE* stream, const char* input_path,
                                                      const Id3TagFields* fields) {
    if (stream == nullptr || fields == nullptr) return 1;
    try {
        ID3v2::Tag tag;
        fill_tag(tag, *fields, input_path);
        if (!holds_a_frame(tag)) return 0;
        ByteVector bytes = tag.render(kTagVersion);
        return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
