#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and runs each for a bounded time on a seed corpus made of real
# pieces, which the freshly built parcelon writes. Usage: fuzz/run.sh [seconds per target, default 60]
# Prints the executions of every target; exits non-zero when any target found a crash, a hang or a
# sanitizer report (the input that caused it is kept under build-fuzz/artifacts/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
root="$PWD"
build="$root/build-fuzz"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPARCELON_BUILD_FUZZERS=ON -DPARCELON_BUILD_TESTS=OFF -DPARCELON_BUILD_WEB=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Real pieces of a few kinds of file: the nine-byte example, an empty file, odd and even lengths,
# words that need escaping, and files that need two and three pieces.
seeds="$build/seed-pieces"
rm -rf "$seeds" && mkdir -p "$seeds" && cd "$seeds"
printf '123456789' > notes.txt
: > empty.dat
printf 'ab' > ab.txt
printf '\377\365\001\377\360\377\377' > escapes.bin
head -c 3000 /dev/urandom > random.bin
seq 1 200 > three.txt
head -c 400 /dev/urandom > two.bin
head -c 12000 /dev/urandom > long.bin
"$build/parcelon" notes.txt empty.dat ab.txt escapes.bin >/dev/null
"$build/parcelon" -r 100 random.bin >/dev/null
"$build/parcelon" -s 10 three.txt two.bin >/dev/null
"$build/parcelon" long.bin >/dev/null
cd "$root"

body() { sed -n '5,$p' "$1" | grep -av '^< END OF PARCELON PIECE >'; }

corpus="$build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"/{FuzzPieceCheck,FuzzPieceFinder,FuzzMailReader,FuzzParcelonJoin,FuzzHexDecoder,FuzzCommandLine,FuzzOcrLineRepair}
i=0
for piece in "$seeds"/*.[0-9][0-9][0-9]; do
  i=$((i + 1))
  for flag in '\000' '\001' '\002'; do
    { printf "$flag"; cat "$piece"; } > "$corpus/FuzzPieceCheck/$i-$(basename "$piece")-${flag#\\}"
  done
  { printf '\000\005'; body "$piece"; } > "$corpus/FuzzParcelonJoin/$i-one"
  sed -n 4p "$piece" > "$corpus/FuzzHexDecoder/$i"
  { printf '\007'; sed 's/^/> /' "$piece"; } > "$corpus/FuzzPieceFinder/$i-quoted"
  { printf '\040'; printf 'Subject: x\n\n'; tr -d '\r' < "$piece"; printf 'bye\n'; } > "$corpus/FuzzPieceFinder/$i-in-text"
  # Mails that carry the piece: plain, quoted-printable in Latin-1, base64, and an HTML-only part.
  { printf '\005'; printf 'From: a@example.org\nSubject: piece\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="b"\n\n'
    printf -- '--b\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n'
    sed 's/=/=3D/g' "$piece"; printf -- '--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n'
    base64 "$piece"; printf -- '--b--\n'; } > "$corpus/FuzzMailReader/$i-multipart"
  { printf '\011'; printf 'From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>'
    sed 's/</\&lt;/g; s/>/\&gt;/g; s/$/<br>/' "$piece"; printf '</p></body></html>\n'; } > "$corpus/FuzzMailReader/$i-html"
done
{ printf '\003'; cat "$seeds/two.001" "$seeds/two.003"; } > "$corpus/FuzzPieceFinder/two-pieces"
# A piece longer than the finder's line limit on one line, as text and as the HTML of a mail.
{ printf '\041'; tr '\r\n' '  ' < "$seeds/long.001"; } > "$corpus/FuzzPieceFinder/long-on-one-line"
{ printf '\013'; printf 'From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<div>'
  sed 's/</\&lt;/g; s/>/\&gt;/g' "$seeds/long.001" | tr -d '\r' | tr '\n' '\001' | sed 's/\x01/<br>/g'; printf '</div>\n'; } \
  > "$corpus/FuzzMailReader/long-html-line"
for flag in '\004' '\005'; do
  { printf "$flag"; cat "$seeds/two.001" "$seeds/two.003"; } > "$corpus/FuzzPieceCheck/two-pieces-${flag#\\}"
done
{ printf '\001\011'; body "$seeds/notes.001"; body "$seeds/notes.002"; } > "$corpus/FuzzParcelonJoin/notes-both"
{ printf '\002\003'; body "$seeds/three.001"; body "$seeds/three.003"; body "$seeds/three.005"; } \
  > "$corpus/FuzzParcelonJoin/three-of-five"
printf '2639f4cb 26 39 F4 CB\r\n' > "$corpus/FuzzHexDecoder/lower-and-spaced"
printf 'notes.txt' > "$corpus/FuzzCommandLine/file"
printf -- '-s\00020000\000notes.txt\000-r\000100\000other' > "$corpus/FuzzCommandLine/options"
printf -- '/r\00070000\000.\000-h\000ignored' > "$corpus/FuzzCommandLine/slash-and-help"
printf -- '-s\0009\000x' > "$corpus/FuzzCommandLine/too-small"
printf -- '-r\00040000\000x' > "$corpus/FuzzCommandLine/negative"
printf -- '-s\00099999999999999999999999\000-x' > "$corpus/FuzzCommandLine/huge"
# OCR text as tesseract gave it: a header and data lines of the committed fixtures, behind a first
# byte that picks the grid's length and the words known.
n=0
for text in tests/piece/fixtures/ocr/*/key-9of27.txt; do
  n=$((n + 1))
  { printf '\021'; for label in FILENAME PIECENO FILECRC; do grep -a -m1 "^$label" "$text"; done; } \
    > "$corpus/FuzzOcrLineRepair/$n-header"
  { printf '\377'; sed -n '8p' "$text"; } > "$corpus/FuzzOcrLineRepair/$n-line"
done
# Inputs that once failed stay in the corpus.
for target in FuzzPieceCheck FuzzPieceFinder FuzzMailReader FuzzParcelonJoin FuzzHexDecoder FuzzCommandLine FuzzOcrLineRepair; do
  if [ -d "fuzz/regressions/$target" ]; then cp fuzz/regressions/$target/* "$corpus/$target/" 2>/dev/null || true; fi
done

failed=0
summary=""
for target in FuzzPieceCheck FuzzPieceFinder FuzzMailReader FuzzParcelonJoin FuzzHexDecoder FuzzCommandLine FuzzOcrLineRepair; do
  artifacts="$build/artifacts/$target"
  rm -rf "$artifacts" && mkdir -p "$artifacts"  # only what this run finds
  log="$build/$target.log"
  echo "== $target: ${seconds}s"
  status=0
  "$build/$target" "$corpus/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(ls -A "$artifacts" | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -a -m5 -E 'ERROR|SUMMARY|runtime error|deadly signal|timeout' "$log" || true
    summary+="$target: ${runs:-?} executions, FAILED (status $status, $found inputs in $artifacts)"$'\n'
  else
    summary+="$target: ${runs:-?} executions, nothing found"$'\n'
  fi
done
echo
printf '%s' "$summary"
exit "$failed"
