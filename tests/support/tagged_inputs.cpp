/*
 * Builds tagged fixture files and reads an MP3's ID3 tag back as text by writing embedded Python
 * scripts into the test's folder and running them through the shell with /usr/bin/python3.
 * make_tagged_input first makes sure cover.png exists through tagged_input_cover, then runs the
 * maker script, which turns the 16-bit WAV into the container with flac, ffmpeg or sox and adds
 * tags with metaflac or mutagen. id3_listing runs the listing script, which writes a text listing
 * and the picture bytes to files that are then read back. The folder is the shared state: the
 * scripts, cover.png, listing.txt and listed_picture all live there and are rewritten by later
 * calls.
 */
#include "support/tagged_inputs.h"

#include <cstdio>

#include "support/test_support.h"

namespace kt {

namespace {

// Makes one tagged input: argv is the container, the WAV, the output and the cover.
const char kMakeTagged[] = R"py(import base64, struct, subprocess, sys, zlib
from mutagen import aiff, id3, oggvorbis, wave
from mutagen.flac import Picture

container, wav, out, cover = sys.argv[1:5]
picture = open(cover, "rb").read()

def run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

def id3_frames(tags, frames):
    for frame in frames:
        tags.add(frame)
    tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="Front", data=picture))

if container == "FLAC":
    run("flac", "-s", "-f", "-o", out, wav)
    with open(out + ".lyrics", "w", encoding="utf-8") as lyrics:
        lyrics.write("la la\nlü")
    tags = ["TITLE=Grüße, 東京", "ARTIST=Pop band", "ARTIST=Second act", "ALBUM=Älbum – Live",
            "ALBUMARTIST=Various", "DATE=2024-05-01", "TRACKNUMBER=3", "TRACKTOTAL=12",
            "DISCNUMBER=1", "DISCTOTAL=2", "GENRE=Rock", "COMMENT=née ☃", "COMPOSER=Bach",
            "MUSICBRAINZ_TRACKID=0b3f4c1e-1111-2222-3333-444455556666",
            "MUSICBRAINZ_ALBUMID=7e57a1b0-aaaa-bbbb-cccc-ddddeeeeffff",
            "REPLAYGAIN_TRACK_GAIN=-6.50 dB", "ALBUMSORT=Album, The"]
    run("metaflac", *["--set-tag=" + tag for tag in tags], "--set-tag-from-file=LYRICS=" + out + ".lyrics",
        "--import-picture-from=" + cover, out)
elif container == "Ogg Vorbis":
    run("ffmpeg", "-v", "error", "-y", "-i", wav, "-fflags", "+bitexact", "-c:a", "libvorbis", "-q:a", "4", out)
    file = oggvorbis.OggVorbis(out)
    file.clear()
    file.update({"TITLE": ["Ünïcode ☃"], "ARTIST": ["Pop band"], "ALBUM": ["Live"], "DATE": ["1999"],
                 "TRACKNUMBER": ["3/12"], "GENRE": ["Rock", "Pop"], "COMPOSER": ["Bach"],
                 "REPLAYGAIN_ALBUM_GAIN": ["-7.00 dB"]})
    block = Picture()
    block.type, block.mime, block.desc, block.data = 3, "image/png", "Front", picture
    file["METADATA_BLOCK_PICTURE"] = [base64.b64encode(block.write()).decode("ascii")]
    file.save()
elif container == "WAV":
    run("ffmpeg", "-v", "error", "-y", "-i", wav, "-fflags", "+bitexact", "-c:a", "pcm_s16le",
        "-metadata", "title=INFO title", "-metadata", "artist=Pop band", "-metadata", "album=Älbum – Live",
        "-metadata", "date=2024", "-metadata", "track=3/12", "-metadata", "genre=Rock",
        "-metadata", "comment=née ☃", "-metadata", "copyright=(C) us", out)
    file = wave.WAVE(out)
    file.add_tags()
    id3_frames(file.tags, [id3.TIT2(encoding=3, text=["Grüße, 東京"]), id3.TCOM(encoding=3, text=["Bach"]),
                           id3.TPOS(encoding=3, text=["1/2"]),
                           id3.TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text=["-6.50 dB"])])
    file.save()
elif container == "AIFF":
    run("sox", wav, out)
    # Text chunks: a name the ID3 chunk's title wins over, an author and an annotation it lacks.
    data = bytearray(open(out, "rb").read())
    for chunk_id, text in ((b"NAME", "AIFF name"), (b"AUTH", "Pop band"), (b"ANNO", "née ☃")):
        body = text.encode("utf-8")
        data += chunk_id + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    data[4:8] = struct.pack(">I", len(data) - 8)
    open(out, "wb").write(bytes(data))
    file = aiff.AIFF(out)
    file.add_tags()
    id3_frames(file.tags, [id3.TIT2(encoding=3, text=["Grüße, 東京"]), id3.TALB(encoding=3, text=["Älbum"]),
                           id3.TDRC(encoding=3, text=["2024"]), id3.TRCK(encoding=3, text=["3/12"]),
                           id3.TCON(encoding=3, text=["Rock"])])
    file.save()
)py";

// A 4×4 PNG, its rows a gradient.
const char kMakeCover[] = R"py(import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes(v for x in range(4) for v in (x * 60, y * 60, 200)) for y in range(4))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
)py";

// translate=False keeps the frames as stored, so a v2.3 tag's TYER and TDAT stay as they are and
// are not merged into a v2.4 TDRC. A file without an ID3 header yields "no tag" with exit status
// 0. Keys are sorted so the listing compares line by line with kTaggedInputs. When there are
// several APIC frames, the last one's bytes are left in argv[3]. Encodings 1 and 2 are ID3's
// UTF-16 forms, so any other encoding holding non-ASCII text is flagged.
const char kListTag[] = R"py(import sys
from mutagen import id3
try:
    tag = id3.ID3(sys.argv[1], translate=False)
except id3.ID3NoHeaderError:
    open(sys.argv[2], "w").write("no tag")
    sys.exit(0)
def shown(text):
    return text.replace("\n", "\\n")
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("ID3v2.%d\n" % tag.version[1])
    for key in sorted(tag.keys()):
        frame = tag[key]
        if frame.FrameID == "APIC":
            out.write("%s\t%s type %d\n" % (key, frame.mime, frame.type))
            open(sys.argv[3], "wb").write(frame.data)
            continue
        if frame.FrameID == "UFID":
            out.write("%s\t%s\n" % (key, frame.data.decode("ascii")))
            continue
        texts = [frame.text] if isinstance(frame.text, str) else [str(t) for t in frame.text]
        text = " | ".join(shown(t) for t in texts)
        unfit = not text.isascii() and int(frame.encoding) not in (1, 2)
        out.write("%s\t%s%s\n" % (key, text, "\t(not UTF-16)" if unfit else ""))
)py";

// The script is written fresh on each call, replacing any earlier copy, and the returned command
// line is left for the caller to run with shell. args go in as given, so any argument holding a
// space must already be quoted, as make_tagged_input does for "Ogg Vorbis"; the scratch paths hold
// no spaces.
std::string run_script(const std::string& folder, const char* name, const char* script, const std::string& args) {
    write_file(folder + "/" + name, script);
    return "/usr/bin/python3 " + folder + "/" + name + " " + args;
}

// Single quotes keep a container name such as "Ogg Vorbis" as one argument, sys.argv[1], for the
// maker script.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// What each input's tags become in an ID3v2.3 tag, as TagLib writes it: a
// date's day and month in TDAT, a track or disc number and its total as
// "n/N", the MusicBrainz track ID in UFID, fields ID3v2.3 has no frame for
// (ALBUMSORT) in TXXX under their own key, several values of one field one
// after another in one frame, several genres by their ID3v1 numbers, "(17)(13)"
// for Rock and Pop. Where a WAV or AIFF file holds a field both in
// its ID3 chunk and in a text chunk, the ID3 chunk's wins.
const TaggedInput kTaggedInputs[4] = {
    {"FLAC", "in.flac",
     "ID3v2.3\n"
     "APIC:\timage/png type 3\n"
     "COMM::XXX\tnée ☃\n"
     "TALB\tÄlbum – Live\n"
     "TCOM\tBach\n"
     "TCON\tRock\n"
     "TDAT\t0105\n"
     "TIT2\tGrüße, 東京\n"
     "TPE1\tPop band | Second act\n"
     "TPE2\tVarious\n"
     "TPOS\t1/2\n"
     "TRCK\t3/12\n"
     "TXXX:ALBUMSORT\tAlbum, The\n"
     "TXXX:MUSICBRAINZ ALBUM ID\t7e57a1b0-aaaa-bbbb-cccc-ddddeeeeffff\n"
     "TXXX:REPLAYGAIN_TRACK_GAIN\t-6.50 dB\n"
     "TYER\t2024\n"
     "UFID:http://musicbrainz.org\t0b3f4c1e-1111-2222-3333-444455556666\n"
     "USLT:LYRICS:XXX\tla la\\nlü\n"},
    {"Ogg Vorbis", "in.ogg",
     "ID3v2.3\n"
     "APIC:Front\timage/png type 3\n"
     "TALB\tLive\n"
     "TCOM\tBach\n"
     "TCON\t(17)(13)\n"
     "TIT2\tÜnïcode ☃\n"
     "TPE1\tPop band\n"
     "TRCK\t3/12\n"
     "TXXX:REPLAYGAIN_ALBUM_GAIN\t-7.00 dB\n"
     "TYER\t1999\n"},
    {"WAV", "in.wav",
     "ID3v2.3\n"
     "APIC:Front\timage/png type 3\n"
     "COMM::XXX\tnée ☃\n"
     "TALB\tÄlbum – Live\n"
     "TCOM\tBach\n"
     "TCON\tRock\n"
     "TCOP\t(C) us\n"
     "TIT2\tGrüße, 東京\n"
     "TPE1\tPop band\n"
     "TPOS\t1/2\n"
     "TRCK\t3/12\n"
     "TXXX:REPLAYGAIN_TRACK_GAIN\t-6.50 dB\n"
     "TYER\t2024\n"},
    {"AIFF", "in.aiff",
     "ID3v2.3\n"
     "APIC:Front\timage/png type 3\n"
     "COMM::XXX\tnée ☃\n"
     "TALB\tÄlbum\n"
     "TCON\tRock\n"
     "TIT2\tGrüße, 東京\n"
     "TPE1\tPop band\n"
     "TRCK\t3/12\n"
     "TYER\t2024\n"},
};

// The cover is made only once per folder; later calls read the existing file. If the script fails,
// no file exists, read_file gives an empty string, and make_tagged_input treats that as failure.
std::string tagged_input_cover(const std::string& folder) {
    const std::string cover = folder + "/cover.png";
    if (!file_exists(cover)) shell(run_script(folder, "make_cover.py", kMakeCover, cover));
    return read_file(cover);
}

// The status is 0 only when every tool succeeded, because the script's run() uses check=True, so a
// failing tool raises and python exits with a nonzero status.
bool make_tagged_input(const TaggedInput& input, const std::string& folder, const std::string& wav_name) {
    if (tagged_input_cover(folder).empty()) return false;
    // The order here, container, WAV, output, cover, is the order the script unpacks from
    // sys.argv[1:5].
    return shell(run_script(folder, "make_tagged.py", kMakeTagged,
                            quoted(input.container) + " " + folder + "/" + wav_name + " " + folder + "/" +
                                input.file_name + " " + folder + "/cover.png")) == 0;
}

// Each call overwrites listing.txt and listed_picture in the folder, so the text of one call must
// be used before the next call in the same folder.
std::string id3_listing(const std::string& mp3_path, const std::string& folder, std::string* picture) {
    const std::string listing = folder + "/listing.txt";
    const std::string picture_path = folder + "/listed_picture";
    // Removed first so a picture left by an earlier MP3 is not reported for one whose tag has no
    // APIC frame.
    std::remove(picture_path.c_str());
    // The "mutagen failed" text matches no expected listing, so a test comparing the result fails
    // and shows it.
    if (shell(run_script(folder, "list_tag.py", kListTag, mp3_path + " " + listing + " " + picture_path)) != 0)
        return "mutagen failed";
    // An empty picture means the tag held no APIC frame.
    if (picture != nullptr) *picture = file_exists(picture_path) ? read_file(picture_path) : "";
    return read_file(listing);
}

}  // namespace kt
