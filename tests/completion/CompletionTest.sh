#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completions of completion/: each script parses, registers its function, and completes
# options, option values and file names, in a plain bash and, where it is installed, with
# bash-completion loaded (whose _init_completion and _filedir the scripts then use).
# Usage: CompletionTest.sh COMPLETION_DIR UNPARCELON_COMMAND_CPP
# The second argument is the source that holds unparcelon's help text: every option it lists must be
# completed.
set -euo pipefail
export LC_ALL=C
completions=$(cd "$1" && pwd)
command_source=$2
failures=0

for script in "$completions/parcelon" "$completions/unparcelon"; do
    bash -n "$script" || { echo "FAIL: $script does not parse"; failures=$((failures + 1)); }
done

# The options of unparcelon's help text: "  -t, --test ..." and "      --restore ...".
help_options=$(sed -n '/HELP_TEXT =/,/;$/p' "$command_source" |
    grep -oE '^ *"  +(-[a-zA-Z], )?--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u | tr '\n' ' ')
[ -n "$help_options" ] || { echo "FAIL: no option found in the help text of $command_source"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub" "$scratch/subtwo"
touch "$scratch/notes.001" "$scratch/notes.002" "$scratch/sfile" "$scratch/-odd"

# Runs the cases in a bash of its own; with "bash-completion" as $1, after loading bash-completion.
run_cases() {
    bash --norc --noprofile -s "$@" <<'CASES'
set -u
mode=$1 completions=$2 help_options=$3
failures=0
if [ "$mode" = bash-completion ]; then
    # bash-completion's main script expects an interactive shell's settings.
    shopt -s extglob progcomp
    source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion does not load"; exit 1; }
fi
source "$completions/parcelon"
source "$completions/unparcelon"

# candidates WORD...: the candidates, sorted and joined by spaces, that the completion of WORD offers
# for the last WORD of the command line WORD... (given as bash splits it, "=" a word of its own).
candidates() {
    local registration function
    registration=$(complete -p "$1" 2>/dev/null) || { echo "(no completion for $1)"; return; }
    function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registration")
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    # The line as typed: words apart, but no blank on either side of an "=".
    local word previous=""
    COMP_LINE=""
    for word in "$@"; do
        if [ -z "$COMP_LINE" ] || [ "$word" = "=" ] || [ "$previous" = "=" ]; then COMP_LINE+=$word
        else COMP_LINE+=" $word"
        fi
        previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

# complete_to "EXPECTED" WORD...: the candidates for WORD... must be EXPECTED.
complete_to() {
    local expected=$1 got
    shift
    got=$(candidates "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL [$mode]: $* -> \"$got\", expected \"$expected\""
        failures=$((failures + 1))
    fi
}

complete_to "-h -r -s" parcelon -
complete_to "-s" parcelon -s
complete_to "" parcelon -s ""
complete_to "" parcelon -r 1
complete_to "notes.001 notes.002" parcelon -r 100 no
complete_to "sfile sub subtwo" parcelon s

complete_to "--recursive --restore" unparcelon --re
complete_to "--jobs --json" unparcelon -t --j
complete_to "--directory" unparcelon --di
complete_to "sub subtwo" unparcelon -d s
complete_to "sub subtwo" unparcelon --directory s
complete_to "sub subtwo" unparcelon --directory = s
complete_to "sub subtwo" unparcelon -q --directory =
complete_to "notes.001 notes.002" unparcelon -o no
complete_to "notes.001 notes.002" unparcelon --output = no
complete_to "" unparcelon -j ""
complete_to "" unparcelon --jobs = ""
complete_to "notes.001 notes.002" unparcelon -t no
complete_to "sfile sub subtwo" unparcelon -f s
complete_to "-odd" unparcelon -- -
# Every option of the help text.
offered=" $(candidates unparcelon -) "
missing=$(for option in $help_options; do
    case $offered in *" $option "*) ;; *) printf '%s ' "$option" ;; esac
done)
[ -z "$missing" ] || { echo "FAIL [$mode]: options of the help text not completed: $missing"; failures=$((failures + 1)); }

echo "$mode: $failures failed"
exit $((failures > 0))
CASES
}

cd "$scratch"
run_cases plain "$completions" "$help_options" || failures=$((failures + 1))
if [ -f /usr/share/bash-completion/bash_completion ]; then
    run_cases bash-completion "$completions" "$help_options" || failures=$((failures + 1))
else
    echo "bash-completion is not installed: its cases are not run"
fi
[ "$failures" -eq 0 ]
