#!/usr/bin/env bash
# The bash completion of tavrelctl against the program's own --help: every
# subcommand, every option of the program and of each subcommand, and every
# command type of `cmd` is offered, and nothing else; send-file and run
# complete file names; --device completes the serial numbers and nodes of the
# robots present (a simulated robot here).
#   CompletionCheck.sh TAVRELCTL COMPLETION_FILE [ROBOT_SIM]
# Exit 77 (skipped) without bash-completion.
set -uo pipefail
tavrelctl=$1
completion=$2
robot_sim=${3:-}

if [[ ! -r $completion ]]; then
    echo "SKIP: $completion was not written (not in sanitizer builds)"
    exit 77
fi

framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
    echo "SKIP: $framework is missing (package bash-completion)"
    exit 77
fi
# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What Tab offers after the words given (the last one is the word typed so far).
offered() {
    COMP_WORDS=(tavrelctl "$@")
    COMP_CWORD=$(($# ))
    COMP_LINE="tavrelctl $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tavrelctl tavrelctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

same() {  # what, expected (lines), actual (lines)
    if [[ $2 != "$3" ]]; then
        fail "$1: --help has [$(echo $2)], the completion offers [$(echo $3)]"
    fi
}

help_text=$("$tavrelctl" --help) || fail "tavrelctl --help failed"

# Subcommands: the first words of the lines under "commands:".
commands=$(sed -n '/^commands:/,/^$/p' <<<"$help_text" | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' | sort -u)
[[ $(wc -l <<<"$commands") -ge 7 ]] || fail "found only [$(echo $commands)] under commands: in tavrelctl --help"
same "subcommands" "$commands" "$(offered '')"

# Options before the subcommand: those under "options:", and --help.
global=$( (sed -n '/^options:/,/^$/p' <<<"$help_text" | grep -o -- '--[a-z][a-z-]*'; echo --help) | sort -u)
same "options of tavrelctl" "$global" "$(offered --)"

long_options() {  # the long options of a help text's "Options:" section
    sed -n '/^Options:/,/^$/p' | grep -o -- '^ *\(-[a-z], \)\{0,1\}--[a-z][a-z-]*' | grep -o -- '--[a-z-]*' | sort -u
}
for command in $commands; do
    command_help=$("$tavrelctl" "$command" --help) || { fail "tavrelctl $command --help failed"; continue; }
    same "options of $command" "$(long_options <<<"$command_help")" "$(offered "$command" --)"
    same "options of $command after --verbose" "$(long_options <<<"$command_help")" "$(offered --verbose "$command" --)"
done

# Command types: the lines "cmd TYPE ..." of `cmd --help`.
types=$("$tavrelctl" cmd --help | sed -n 's/^ *cmd \([0-9A-F][0-9A-F]\)\( .*\)\{0,1\}$/\1/p' | sort -u)
[[ -n $types ]] || fail "no command types in tavrelctl cmd --help"
same "command types" "$types" "$(offered cmd '')"
same "command types typed in lower case" "$(grep '^0' <<<"$types")" "$(offered cmd 0)"
[[ -z $(offered cmd 04 '') ]] || fail "cmd offers another type after the type"

# File names for send-file and run, also after options; none for a number.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch motion.bin moves.txt || exit 1
for words in "send-file mo" "send-file --cmd 3 --announce mo" "--verbose send-file mo" "run mo"; do
    # shellcheck disable=SC2086
    same "files after '$words'" "$(printf 'motion.bin\nmoves.txt')" "$(offered $words)"
done
same "run offers - for stdin" "-" "$(offered run '' | grep -x -- -)"
[[ -z $(offered send-file --cmd '') ]] || fail "send-file --cmd offers file names for a number"
[[ -z $(offered send-file --at '') ]] || fail "send-file --at offers file names for a time"
[[ -z $(offered cmd --in '') ]] || fail "cmd --in offers command types for a number of seconds"
same "command types after cmd --at TIME" "$types" "$(offered cmd --at 12:00:00 '')"

# The robots present after --device, wherever it stands: from `tavrelctl
# list`, with tavrelctl found as Tab finds it, on the PATH.
if [[ -n $robot_sim ]]; then
    mkdir -p "$work/sim" && mkfifo "$work/sim-in" || exit 1
    "$robot_sim" --root "$work/sim" --out "$work/out" <"$work/sim-in" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    exec 3>"$work/sim-in"
    for ((n = 0; n < 50; n++)); do
        grep -q 'plugged in' "$work/sim.log" 2>/dev/null && break
        sleep 0.1
    done
    eval "$(grep '^export ' "$work/sim.log")"
    PATH=$(dirname "$tavrelctl"):$PATH
    for words in "--device" "send-file --device" "cmd --device" "--verbose --device"; do
        # shellcheck disable=SC2086
        same "robots after '$words'" "$(printf 'TAVSIM01\nttyUSB0')" "$(offered $words '')"
    done
    same "robots after --device, typed in part" "TAVSIM01" "$(offered --device TAV)"
    same "subcommands after --device SPEC" "$commands" "$(offered --device TAVSIM01 '')"
    same "command types after cmd --device SPEC" "$types" "$(offered cmd --device ttyUSB0 '')"
    echo quit >&3
    exec 3>&-
    wait "$sim_pid"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed: see packaging/linux/bash-completion/tavrelctl.in and Completion.cmake, which write it from tavrelctl --help"
    exit 1
fi
echo "the completion matches tavrelctl --help"
