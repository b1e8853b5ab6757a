#!/bin/bash
# run_folder_bench.sh: a folder of files encoded by `kovex --outdir` against
# the two ways a user encodes one with LAME's own encoder today.
#
# Builds a Release build, makes FILES (8) files of SECONDS_EACH (30) seconds of
# music-like sound of our own (windows of one longer piece, so every file
# differs), as FLAC (FORMAT=flac, the default) or WAV (FORMAT=wav), and runs in
# RUNS (5) rounds, the order alternating, for CBR 192 and -V2:
#   kovex    kovex SWITCHES --outdir OUT -j <cores> LIBRARY
#   loop     for f in LIBRARY/*; do lame ...; done   (one file after another)
#   parallel parallel -j<cores> lame ... ::: LIBRARY/*
# lame gets the settings that give kovex's bytes (-b 192 -m j / -V 2 -b 32
# -B 256 -m j, --noreplaygain). Ratios are paired: kovex's wall time over the
# other command's in the same round, the median of those.
#
# Every MP3 of the job must be byte-identical to a single kovex run of its file;
# the benchmark exits 1 if one is not. Memory: one more job run under a sampler
# that reads, every millisecond, the memory of the job and of every run it
# started; the sum at its highest, with shared pages shared out (proportional
# set size), must stay within one encode's peak (a single run's resident
# memory under /usr/bin/time) times the jobs, plus 2 MiB. The sum of resident
# memory, which counts the shared pages in every process, and each process's
# own peak are printed beside it.
#
# Targets: kovex / loop <= 0.55, kovex / parallel <= 1.00, the memory bound.
# Missed targets exit 0 unless BENCH_STRICT=1.
# Until kovex reads FLAC, FORMAT=flac falls back to WAV and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

runs=${RUNS:-5}
files=${FILES:-8}
seconds=${SECONDS_EACH:-30}
format=${FORMAT:-flac}
build_dir=${BENCH_BUILD_DIR:-build-folder-bench}
cores=$(nproc)

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKOVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$cores" --target kovex lame_enc kovex_id3 make_music_wav >/dev/null
kovex="$source_dir/$build_dir/bin/kovex"
lame_cli=$(command -v lame)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$source_dir/$build_dir/tools/make_music_wav" piece.wav $((seconds + files)) >/dev/null
mkdir wav flac
for i in $(seq 1 "$files"); do
    name=$(printf "%02d" "$i")
    sox piece.wav "wav/$name.wav" trim $((i - 1)) "$seconds"
    flac -s -f -o "flac/$name.flac" "wav/$name.wav"
done
if [ "$format" = flac ] && ! "$kovex" -GUI flac/01.flac probe.mp3 >/dev/null 2>&1; then
    echo "note: this kovex does not read FLAC yet; the library is WAV" >&2
    format=wav
fi
library="$work/$format"
echo "library: $files $format files of $seconds s; $cores cores; $(uname -sr); $("$lame_cli" --version | head -1 | sed 's/ (.*//')"

case_switches() { # case -> kovex switches | lame switches
    case $1 in
    cbr) echo "-b 192|-b 192 -m j --noreplaygain" ;;
    vbr) echo "-V 2|-V 2 -b 32 -B 256 -m j --noreplaygain" ;;
    esac
}

seconds_of() { # command... -> wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

run_kovex() { rm -rf kovex_out; "$kovex" $1 --outdir kovex_out -j "$cores" "$library"; }
run_loop() {
    rm -rf loop_out && mkdir loop_out
    for f in "$library"/*; do "$lame_cli" --quiet $1 "$f" "loop_out/$(basename "${f%.*}").mp3"; done
}
run_parallel() {
    rm -rf parallel_out && mkdir parallel_out
    parallel --will-cite -j"$cores" "$lame_cli" --quiet $1 {} "parallel_out/{/.}.mp3" ::: "$library"/*
}

# Runs a command and prints, at their highest: the sum of the resident memory
# of it and every process it started (shared pages counted in each), the sum
# of their proportional memory (shared pages shared out), its own peak, and the
# largest peak of another process; read every millisecond.
cat >"$work/sample_memory.py" <<'EOF'
import subprocess, sys, time
command = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def tree(pid):
    pids = [pid]
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            for child in f.read().split():
                pids += tree(int(child))
    except OSError:
        pass
    return pids
def kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
rss = pss = own = other = 0
while command.poll() is None:
    pids = tree(command.pid)
    rss = max(rss, sum(kib(f"/proc/{p}/status", "VmRSS:") for p in pids))
    pss = max(pss, sum(kib(f"/proc/{p}/smaps_rollup", "Pss:") for p in pids))
    own = max(own, kib(f"/proc/{command.pid}/status", "VmHWM:"))
    other = max([other] + [kib(f"/proc/{p}/status", "VmHWM:") for p in pids[1:]])
    time.sleep(0.001)
print(rss, pss, own, other)
EOF

mismatches=0
results="$work/results.txt"
: >"$results"
for case_name in cbr vbr; do
    IFS='|' read -r kovex_switches lame_switches <<<"$(case_switches $case_name)"
    for round in $(seq 1 "$runs"); do
        order="kovex loop parallel"
        [ $((round % 2)) -eq 0 ] && order="parallel loop kovex"
        for command in $order; do
            if [ "$command" = kovex ]; then
                t=$(seconds_of run_kovex "$kovex_switches")
            else
                t=$(seconds_of "run_$command" "$lame_switches")
            fi
            echo "$case_name $round $command $t" >>"$results"
        done
    done
    # Each MP3 of the job against a single run of its file.
    run_kovex "$kovex_switches" >/dev/null
    for f in "$library"/*; do
        "$kovex" -GUI $kovex_switches "$f" single.mp3 >/dev/null 2>&1
        if ! cmp -s single.mp3 "kovex_out/$(basename "${f%.*}").mp3"; then
            echo "run_folder_bench: $case_name: $(basename "$f") differs from its single run" >&2
            mismatches=$((mismatches + 1))
        fi
    done
    # One encode's peak, and the job's highest sum, measured alike.
    single_kib=$(python3 "$work/sample_memory.py" "$kovex" -GUI $kovex_switches "$library/01.$format" single.mp3)
    rm -rf kovex_out
    job_kib=$(python3 "$work/sample_memory.py" "$kovex" $kovex_switches --outdir kovex_out -j "$cores" "$library")
    echo "$case_name memory $single_kib $job_kib" >>"$results"  # each: resident, proportional, own, another's
done

status=0
awk -v cores="$cores" -v strict="${BENCH_STRICT:-0}" '
function median(list, n,   i, j, t, a) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$2 == "memory" { single_rss[$1] = $3; single[$1] = $4; rss[$1] = $7; pss[$1] = $8; parent[$1] = $9; child[$1] = $10; next }
{ t[$1, $2, $3] = $4; rounds[$1] = $2 > rounds[$1] ? $2 : rounds[$1] }
END {
    missed = 0
    for (c = 1; c <= 2; c++) {
        name = c == 1 ? "cbr" : "vbr"
        loops = ""; pars = ""; kw = ""; lw = ""; pw = ""
        for (r = 1; r <= rounds[name]; r++) {
            loops = loops " " t[name, r, "kovex"] / t[name, r, "loop"]
            pars = pars " " t[name, r, "kovex"] / t[name, r, "parallel"]
            kw = kw " " t[name, r, "kovex"]; lw = lw " " t[name, r, "loop"]; pw = pw " " t[name, r, "parallel"]
        }
        lr = median(loops); pr = median(pars)
        bound = single[name] * cores + 2048
        printf "%s: wall kovex %.3f s, lame loop %.3f s, parallel -j%d lame %.3f s (medians)\n", name, median(kw), median(lw), cores, median(pw)
        printf "  kovex / loop     %.3f  (target <= 0.55)  %s\n", lr, lr <= 0.55 ? "met" : "MISSED"
        printf "  kovex / parallel %.3f  (target <= 1.00)  %s\n", pr, pr <= 1.00 ? "met" : "MISSED"
        printf "  memory (proportional): one encode %d KiB, the job at its highest %d KiB; bound %d KiB  %s\n", single[name], pss[name], bound, pss[name] <= bound ? "met" : "MISSED"
        printf "  resident, shared pages in each: one encode %d KiB, the job %d KiB (itself at most %d KiB, a file run at most %d KiB)\n", single_rss[name], rss[name], parent[name], child[name]
        missed += (lr > 0.55) + (pr > 1.00) + (pss[name] > bound)
    }
    exit strict && missed > 0 ? 1 : 0
}' "$results" || status=$?
if [ "$mismatches" -gt 0 ]; then
    echo "run_folder_bench: $mismatches MP3s differ from their single runs" >&2
    exit 1
fi
exit $status
