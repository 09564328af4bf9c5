#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the channel fixtures: pieces written by the built parcelon and sent through the programs that
# text goes through on its way (document converters, a text browser, printing to PDF and reading it
# back, re-encoding, reflowing, escaping, mail), each result kept as that program left it.
#
#     tools/make-channel-fixtures.sh PATH-TO-PARCELON [OUTPUT-FOLDER]
#
# OUTPUT-FOLDER defaults to tests/piece/fixtures/channels. The results are committed, and the tests
# read them without running this script, so the tests need none of these programs. Making them needs
# these Debian packages (the CI does not install them):
#
#     pandoc w3m enscript ghostscript poppler-utils jq python3 coreutils libc-bin
#
# (ps2pdf is ghostscript's, pdftotext poppler-utils', fmt, fold and paste coreutils', iconv libc-bin's).
# The sources are made here from fixed text and parcelon is deterministic, so a run with the same
# program versions gives the same bytes.
#
# Sources (the originals folder keeps each under the name given, the pieces carry the FILENAME):
#     notes.txt     1200 bytes, split with -s 20: 2 of 3 pieces rebuild it
#     Prüfung.txt   1200 bytes, kept as Pruefung.txt, split as notes.txt is: a name that is not ASCII
#     report.txt    9000 bytes, split with -s 100: pieces of 100 lines, two pages each when printed
#     "my  notes.txt" (two blanks), kept as my-notes.txt, split as notes.txt is
#     short.txt     about 1000 bytes (the first size from 1000 on whose pieces end in a data line of
#                   4 characters), split as notes.txt is
#
# Each fixture is a folder of one file that holds all the pieces of one source:
#     pandoc-plain/     notes pasted into Markdown as prose, pandoc -t plain (reflowed)
#     pandoc-html/      the same Markdown, pandoc -t html: one <p> of reflowed, escaped text
#     w3m-dump/         that HTML as a web page, read back with w3m -dump (80 columns)
#     pdf-pages/        report through enscript (page headers), ps2pdf and pdftotext: form feeds
#     utf16le/          Prüfung with a byte-order mark, iconv -t UTF-16LE
#     utf16be/          notes with a byte-order mark, iconv -t UTF-16BE
#     fmt/              notes through fmt (75 columns)
#     fold-40/          notes through fold -w 40
#     json-string/      notes as the text of a message in a JSON chat export (jq), \r\n escapes
#     html-source/      notes as a Markdown code block, pandoc -t html: <pre><code>&lt; START ...
#     html-mail/        notes in a mail whose only part is text/html (Python's email)
#     latin1-mail/      Prüfung in a text/plain mail with charset=iso-8859-1 (Python's email)
#     prefix-hash/ prefix-slashes/ prefix-semicolon/ prefix-dashes/ prefix-star/
#                       notes with "# ", "// ", "; ", "-- " or " * " before every line (sed)
#     two-blanks-fmt/   "my  notes.txt" through fmt
#     two-blanks-pandoc/
#                       "my  notes.txt" pasted into Markdown as prose, pandoc -t plain
#     pdf-header-break/ notes through enscript, ps2pdf and pdftotext, placed so that a page ends
#                       right after the first piece's start line and after the second one's PIECENO
#     one-line/         report, its three pieces pasted onto one line of 22 KiB (paste -s -d ' ')
#     html-one-line-mail/
#                       report in an HTML-only mail whose HTML is one line of 30 KiB, a <div> for
#                       each line of the pieces, as a web mail's editor writes it (Python's email)
#     w3m-short-last/   short.txt as Markdown prose, pandoc -t html, w3m -dump at 80 columns: the
#                       last data line of 4 joined to the full line before it
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=0

parcelon=$(realpath "${1:?usage: $0 PATH-TO-PARCELON [OUTPUT-FOLDER]}")
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$here/tests/piece/fixtures/channels}")
for program in pandoc w3m enscript ps2pdf pdftotext jq python3 iconv fmt fold paste; do
    command -v "$program" >/dev/null || { echo "$0: $program is missing (see the packages above)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# LENGTH bytes of fixed English-like text, different for each SEED.
source_text() {
    awk -v length_wanted="$1" -v seed="$2" 'BEGIN {
        split("the a piece file of text mail page line rebuild any two reader channel copy sent " \
              "printed back read kept word blank form feed", words, " ")
        srand(seed); text = ""
        while (length(text) < length_wanted) {
            line = ""
            for (n = 0; n < 8 + int(rand() * 6); ++n) line = line words[1 + int(rand() * 24)] " "
            text = text line "\n"
        }
        printf "%s", substr(text, 1, length_wanted - 1) "\n"
    }'
}

# split NAME KEPT-AS SIZE SEED PIECE-LINES: writes the source into originals/ and its pieces, one
# after another with LF line ends, into $work/NAME.lf and as written (CR LF) into $work/NAME.crlf.
split_source() {
    local name=$1 kept=$2 size=$3 seed=$4 lines=$5 set="$work/set-$2"
    mkdir -p "$set" "$out/originals"
    source_text "$size" "$seed" >"$set/$name"
    cp "$set/$name" "$out/originals/$kept"
    (cd "$set" && "$parcelon" -s "$lines" "$name" >/dev/null)
    local stem=${name%%.*}
    cat "$set/$stem".0?? >"$work/$kept.crlf"
    tr -d '\r' <"$work/$kept.crlf" >"$work/$kept.lf"
}

# fixture FOLDER FILE: the file of a fixture, its folder made fresh.
fixture() {
    rm -rf "${out:?}/$1"
    mkdir -p "$out/$1"
    echo "$out/$1/$2"
}

# The pieces as paragraphs of a Markdown note, or as one code block.
markdown_prose() { printf 'Here are the pieces of the notes.\n\n'; cat "$1"; printf '\nThat is all.\n'; }
markdown_code() { printf 'Here are the pieces of the notes.\n\n```\n'; cat "$1"; printf '```\n\nThat is all.\n'; }

mail_with() {  # SUBJECT CONTENT-TYPE CHARSET < BODY: a mail made by Python's email
    python3 -c '
import sys
from email.mime.text import MIMEText
from email.utils import formatdate
body = sys.stdin.buffer.read().decode("utf-8")
message = MIMEText(body, sys.argv[2], sys.argv[3])
message["From"] = "sender@example.org"
message["To"] = "me@example.org"
message["Subject"] = sys.argv[1]
message["Date"] = formatdate(0, usegmt=True)
sys.stdout.buffer.write(message.as_bytes())
' "$@"
}

rm -rf "${out:?}/originals"
split_source notes.txt notes.txt 1200 11 20
split_source Prüfung.txt Pruefung.txt 1200 12 20
split_source report.txt report.txt 9000 13 100
split_source "my  notes.txt" my-notes.txt 1200 14 20
# The first size whose pieces end in a data line of 4 characters: a reflow at 77 columns or more
# joins it to the full line before it.
for size in $(seq 1000 1100); do
    split_source short.txt short.txt "$size" 15 20
    [ "$(tail -n 2 "$work/short.txt.lf" | head -n 1 | wc -c)" -eq 5 ] && break
done

markdown_prose "$work/notes.txt.lf" >"$work/prose.md"
markdown_code "$work/notes.txt.lf" >"$work/code.md"

pandoc -f markdown -t plain "$work/prose.md" -o "$(fixture pandoc-plain notes.txt)"
pandoc -f markdown -t html "$work/prose.md" -o "$(fixture pandoc-html notes.html)"
pandoc -f markdown -t html -s --metadata title=Notes "$work/prose.md" -o "$work/page.html"
w3m -dump -cols 80 -T text/html "$work/page.html" >"$(fixture w3m-dump notes.txt)"

# A page header of its own: enscript's usual one names the input's path and the time of the run.
enscript -q --header='report.txt||Page $% of $=' -p "$work/report.ps" <"$work/report.txt.lf"
ps2pdf "$work/report.ps" "$work/report.pdf"
pdftotext "$work/report.pdf" "$(fixture pdf-pages report.txt)"

{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/Pruefung.txt.crlf"; } >"$(fixture utf16le Pruefung.txt)"
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$work/notes.txt.crlf"; } >"$(fixture utf16be notes.txt)"

fmt "$work/notes.txt.lf" >"$(fixture fmt notes.txt)"
fold -w 40 "$work/notes.txt.lf" >"$(fixture fold-40 notes.txt)"
jq -Rs '{chat: "notes", messages: [{author: "me", text: "the pieces:"}, {author: "me", text: .}]}' \
    "$work/notes.txt.crlf" >"$(fixture json-string chat.json)"
pandoc -f markdown -t html "$work/code.md" -o "$(fixture html-source notes.html)"
pandoc -f markdown -t html "$work/prose.md" | mail_with "the pieces" html utf-8 >"$(fixture html-mail notes.eml)"
mail_with "die Teile" plain iso-8859-1 <"$work/Pruefung.txt.lf" >"$(fixture latin1-mail pruefung.eml)"

sed 's|^|# |' "$work/notes.txt.lf" >"$(fixture prefix-hash notes.conf)"
sed 's|^|// |' "$work/notes.txt.lf" >"$(fixture prefix-slashes notes.c)"
sed 's|^|; |' "$work/notes.txt.lf" >"$(fixture prefix-semicolon notes.ini)"
sed 's|^|-- |' "$work/notes.txt.lf" >"$(fixture prefix-dashes notes.sql)"
{ echo '/*'; sed 's|^| * |' "$work/notes.txt.lf"; echo ' */'; } >"$(fixture prefix-star notes.h)"

fmt "$work/my-notes.txt.lf" >"$(fixture two-blanks-fmt my-notes.txt)"
markdown_prose "$work/my-notes.txt.lf" | pandoc -f markdown -t plain -o "$(fixture two-blanks-pandoc my-notes.txt)"

# A page of the printout holds this many lines of text (enscript's default page, as measured).
lines_per_page=$(seq -f 'line %g' 1 200 | enscript -q --header='lines||Page $% of $=' -p - | ps2pdf - - | pdftotext - - |
    grep -a -m 1 -B 4 $'\f' | grep -o 'line [0-9]*' | tail -n 1 | cut -d ' ' -f 2)
piece_lines=$(tr -d '\r' <"$work/set-notes.txt/notes.001" | wc -l)
{
    # The first piece's start line is the last line of page 1; the second piece's start line is
    # page 2's third line from the end, so that its FILECRC line begins page 3.
    for n in $(seq 1 $((lines_per_page - 1))); do echo "Notes kept on paper, line $n."; done
    tr -d '\r' <"$work/set-notes.txt/notes.001"
    for n in $(seq 1 $((lines_per_page - 2 - piece_lines))); do echo "Between the pieces, line $n."; done
    cat "$work/set-notes.txt/notes.002" "$work/set-notes.txt/notes.003" | tr -d '\r'
} >"$work/notes-paged.txt"
enscript -q --header='notes.txt||Page $% of $=' -p "$work/notes-paged.ps" <"$work/notes-paged.txt"
ps2pdf "$work/notes-paged.ps" "$work/notes-paged.pdf"
pdftotext "$work/notes-paged.pdf" "$(fixture pdf-header-break notes.txt)"

paste -s -d ' ' "$work/report.txt.lf" >"$(fixture one-line report.txt)"

python3 -c '
import html, sys
from email.mime.text import MIMEText
from email.utils import formatdate
lines = sys.stdin.read().splitlines()
body = "<html><body><div>The pieces:</div>" + "".join("<div>" + html.escape(l, quote=False) + "</div>" for l in lines) + "</body></html>"
message = MIMEText(body, "html", "utf-8")
message["From"] = "sender@example.org"
message["To"] = "me@example.org"
message["Subject"] = "the pieces"
message["Date"] = formatdate(0, usegmt=True)
sys.stdout.buffer.write(message.as_bytes())
' <"$work/report.txt.lf" >"$(fixture html-one-line-mail report.eml)"

markdown_prose "$work/short.txt.lf" | pandoc -f markdown -t html -s --metadata title=Notes -o "$work/short.html"
w3m -dump -cols 80 -T text/html "$work/short.html" >"$(fixture w3m-short-last short.txt)"

du -sh "$out"
