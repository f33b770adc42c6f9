#!/bin/sh
# Writes seed corpora for the fuzzers: tiny demo movies for kinemor_fuzz_chunk_reader and
# kinemor_fuzz_reader, and their video and audio chunks as records (fuzz/fuzz_common.h)
# for the codec fuzzers.
#   usage: fuzz/make_seeds.sh KINEMOR_TOOL OUT_DIR
# OUT_DIR gets chunk_reader/, reader/, krn/, blw/, dxr/, feh/ and audio/.
set -eu
tool=$1
out=$2
mkdir -p "$out/chunk_reader" "$out/reader" "$out/krn" "$out/blw" "$out/dxr" "$out/feh" \
  "$out/audio"
for codec in krn blw dxr feh; do
  for audio in ima adpcm; do
    "$tool" demo "$out/chunk_reader/$codec-$audio.mov" --codec "$codec" --audio "$audio" \
      --size 64x48 --seconds 1 >/dev/null
  done
done
# kinemor_fuzz_reader: a set-up byte (surface format, sound between the frames), the movie.
for movie in "$out"/chunk_reader/*.mov; do
  for setup in 000 001 002 003 004 010; do
    { printf "\\$setup"; cat "$movie"; } >"$out/reader/$(basename "$movie" .mov)-$setup"
  done
done
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]
movies = os.path.join(out, "chunk_reader")
# Tag (as in the file) -> fuzzer and record type.
video = {b"KRNk": ("krn", 0), b"KRNf": ("krn", 1), b"pWLB": ("blw", 0), b"MQOf": ("blw", 0),
         b"pRXD": ("dxr", 0), b"QO2f": ("dxr", 0), b"FEHk": ("feh", 0), b"FEHm": ("feh", 1),
         b"FEHe": ("feh", 2)}
audio = {b"SCHl": 0, b"SCDl": 1}
def record(kind, payload):
    return bytes([kind]) + struct.pack("<H", min(len(payload), 0xFFFF)) + payload[:0xFFFF]
for name in sorted(os.listdir(movies)):
    data = open(os.path.join(movies, name), "rb").read()
    frames, sound, pos = {}, [], 0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if size < 8:
            break
        payload = data[pos + 8:pos + size]
        if tag in video:
            target, kind = video[tag]
            frames.setdefault(target, []).append(record(kind, payload))
        elif tag in audio:
            sound.append(record(audio[tag], payload))
        pos += size
    stem = os.path.splitext(name)[0]
    for target, records in frames.items():
        # One seed per display set-up byte pair: formats 565, 555, 888 (and 8-bit for KRN),
        # plain, doubled and offset layouts; the first few frames each.
        formats = [0, 1, 2, 3] if target == "krn" else [0, 1, 2, 4]
        for f in formats:
            for layout in (0, 1, 2, 4):
                seed = bytes([f, layout]) + b"".join(records[:6])
                open(os.path.join(out, target, "%s-%d-%d" % (stem, f, layout)), "wb").write(seed)
    if sound:
        open(os.path.join(out, "audio", stem), "wb").write(b"\0\0" + b"".join(sound[:8]))
PY
