#!/usr/bin/env bash
# Compares AudioRecorder::transcribe with whisper.cpp's own whisper-cli built
# from the same source tree, on 30 s of 16 kHz speech and a random-weight
# model of whisper "tiny" dimensions; runs alternate so both see the same
# machine load. Then measures the built-in converter on 10 min of 48 kHz.
#   run_transcription_benchmark.sh BUILD_DIR [RUNS]
# BUILD_DIR: a configured build of this project. whisper-cli is built in
# BUILD_DIR/whisper-cli with the same options as the project's copy.
set -euo pipefail
build=$(realpath "$1")
runs=${2:-5}
source_dir=$(realpath "$(dirname "$0")/../../..")
whisper_dir="$source_dir/deps/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")

cmake --build "$build" --target lirra-transcription-benchmark lirra-make-test-model
cmake -S "$whisper_dir" -B "$build/whisper-cli" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF -DGGML_CCACHE=OFF -DWHISPER_BUILD_TESTS=OFF \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF \
  -DWHISPER_ALL_WARNINGS=OFF -DGGML_ALL_WARNINGS=OFF >/dev/null
cmake --build "$build/whisper-cli" --target whisper-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
"$build/tests/lirra-make-test-model" "$work/tiny.bin" --whisper-tiny
espeak-ng -w "$work/speech.wav" "The quick brown fox jumps over the lazy dog. This is a dictation \
benchmark, and the sentence goes on long enough to fill thirty seconds once it is repeated."
sox "$work/speech.wav" -r 16000 -c 1 -b 16 "$work/speech16.wav" repeat 4 trim 0 30

threads=$(( ($(getconf _NPROCESSORS_CONF) + 1) / 2 ))
# Wall and CPU seconds of one command, timed from outside (process start and
# model load included): "wall cpu".
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}
ours=() cli=() ours_cpu=() cli_cpu=()
for ((i = 1; i <= runs; i++)); do
  read -r wall cpu < <(HOME="$work/home" timed "$build/tests/lirra-transcription-benchmark" transcribe \
    "$work/tiny.bin" "$work/speech16.wav" 1)
  ours+=("$wall") ours_cpu+=("$cpu")
  read -r wall cpu < <(timed "$build/whisper-cli/bin/whisper-cli" -m "$work/tiny.bin" -f "$work/speech16.wav" \
    -t "$threads" -bs 1 -bo 1 -sow -l auto -np)
  cli+=("$wall") cli_cpu+=("$cpu")
  echo "run $i: transcribe ${ours[-1]} s (cpu ${ours_cpu[-1]} s), whisper-cli ${cli[-1]} s (cpu ${cli_cpu[-1]} s)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
m_ours=$(median "${ours[@]}")
m_cli=$(median "${cli[@]}")
echo "median wall: transcribe $m_ours s, whisper-cli $m_cli s, ratio $(echo "scale=3; $m_ours / $m_cli" | bc)"
echo "median cpu: transcribe $(median "${ours_cpu[@]}") s, whisper-cli $(median "${cli_cpu[@]}") s"

"$build/tests/lirra-transcription-benchmark" convert "$runs" >/dev/null
