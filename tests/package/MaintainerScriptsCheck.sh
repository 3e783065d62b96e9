#!/usr/bin/env bash
# The runtime package's maintainer scripts with a stand-in udevadm that
# records its calls: where udev answers they reload the rules and replay tty
# and hidraw devices; where it does not (a container) or udevadm is missing
# they do nothing and succeed; other actions (upgrade, failed-upgrade) leave
# udev alone.
#   MaintainerScriptsCheck.sh DEBIAN_DIR
set -uo pipefail
debian_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/udevadm" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
case "$*" in *--ping*) [ "$UDEV_RUNS" = yes ] ;; esac
STANDIN
chmod +x "$work/bin/udevadm"
export UDEVADM_LOG=$work/calls
mkdir -p "$work/empty"
shell=$(command -v sh)

failures=0
# script, action, does udev run (yes/no/missing), expected calls (; separated)
check() {
    local script=$1 action=$2 runs=$3 expected=$4 path=$work/bin:/usr/bin:/bin
    [[ $runs == missing ]] && path=$work/empty
    : >"$UDEVADM_LOG"
    if ! UDEV_RUNS=$runs PATH=$path "$shell" "$debian_dir/$script" "$action"; then
        echo "FAIL: $script $action (udev: $runs) exited with an error"
        failures=$((failures + 1))
        return
    fi
    local calls
    calls=$(grep -v -- --ping "$UDEVADM_LOG" | paste -sd ';')
    if [[ $calls != "$expected" ]]; then
        echo "FAIL: $script $action (udev: $runs): udevadm got [$calls], expected [$expected]"
        failures=$((failures + 1))
    fi
}

replay="control --reload-rules;trigger --action=change --subsystem-match=tty --subsystem-match=hidraw"
check postinst configure yes "$replay"
check postinst configure no ""
check postinst configure missing ""
check postrm remove yes "$replay"
check postrm purge yes "$replay"
check postrm remove no ""
check postrm upgrade yes ""
check postrm failed-upgrade yes ""

if ((failures > 0)); then
    exit 1
fi
echo "maintainer scripts: udev replayed only where it runs"
