#!/usr/bin/env bash
# Installs the Debian packages built by the package_build test on this
# machine with apt, checks what a user and a developer get, removes them and
# checks that nothing of them is left under /usr.
#   PackageInstallCheck.sh PACKAGES_DIR CLIENT_SOURCE WORK_DIR
# Needs root (exit 77, skipped, otherwise). Runs under a lock: the machine's
# /usr is shared by every build tree on it.
set -euo pipefail
packages_dir=$1
client_source=$2
work=$3

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: installing packages needs root (run the test as root, or install by hand as the README says)"
    exit 77
fi

exec 9>/tmp/tavrel-package-test.lock
flock 9

runtime=$(ls "$packages_dir"/tavrel-control_*.deb)
dev=$(ls "$packages_dir"/tavrel-control-dev_*.deb)
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive

step() { echo "== $*"; }
fail() { echo "FAIL: $*"; exit 1; }

remove_packages() {
    "${apt[@]}" purge tavrel-control-dev tavrel-control >/dev/null 2>&1 || true
}
# Left over from an interrupted run, and removed again whatever happens.
remove_packages
trap 'remove_packages; rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work"

step "apt install the runtime package"
"${apt[@]}" install "$runtime" || fail "apt could not install $runtime"
files=$(dpkg-query -L tavrel-control)

step "the programs run from /usr/bin"
[[ $(command -v tavrelctl) == /usr/bin/tavrelctl ]] || fail "tavrelctl is not /usr/bin/tavrelctl"
/usr/bin/tavrelctl --help | grep -q '^usage: tavrelctl' || fail "/usr/bin/tavrelctl --help"
/usr/bin/TavrelControl --help | grep -q 'Usage: /usr/bin/TavrelControl' || fail "/usr/bin/TavrelControl --help"
ldd /usr/bin/TavrelControl | grep -q 'not found' && fail "TavrelControl misses libraries: $(ldd /usr/bin/TavrelControl)"

step "manual pages, completion, udev rule"
for page in tavrelctl robot-sim TavrelControl; do
    man -w "$page" | grep -q "^/usr/share/man/man1/$page.1.gz$" || fail "man -w $page does not find the page"
done
[[ -f /usr/share/bash-completion/completions/tavrelctl ]] || fail "no bash completion"
[[ -f /usr/lib/udev/rules.d/70-tavrel-robot.rules ]] || fail "the udev rule is not in /usr/lib/udev/rules.d"

step "desktop entry and AppStream metadata"
desktop-file-validate /usr/share/applications/tavrel-control.desktop || fail "desktop-file-validate"
metainfo=$(ls /usr/share/metainfo/*.metainfo.xml | xargs grep -l '<launchable type="desktop-id">tavrel-control.desktop<')
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

step "apt install the -dev package; a client project finds QelRobotController"
"${apt[@]}" install "$dev" || fail "apt could not install $dev"
files+=$'\n'$(dpkg-query -L tavrel-control-dev)
cmake -S "$client_source" -B "$work/client" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >"$work/configure.log" 2>&1 ||
    fail "configuring the client: $(cat "$work/configure.log")"
grep -q '^QelRobotController_DIR:PATH=/usr/lib/' "$work/client/CMakeCache.txt" ||
    fail "the client found QelRobotController elsewhere: $(grep QelRobotController_DIR "$work/client/CMakeCache.txt")"
cmake --build "$work/client" >"$work/build.log" 2>&1 || fail "building the client: $(cat "$work/build.log")"
QT_QPA_PLATFORM=offscreen "$work/client/norvutil_client" || fail "the utility client did not run"
step "a client with RobotLink.h alone opens the link, sends and receives (against robot-sim)"
bash "$client_source/with-robot-sim.sh" /usr/bin/robot-sim "$work/client/installed_client" "$work/sim" ||
    fail "the link client did not run"

step "no private header is installed"
while IFS= read -r path; do
    [[ $path == /usr/include/* && -f $path ]] || continue
    name=${path##*/}
    [[ $path == */private/* ]] && fail "a private header is installed: $path"
    [[ $name == TavrelCommon.h ]] && fail "the shared constants are installed: $path"
    if compgen -G "$(dirname "$0")/../../*/private/$name" >/dev/null; then
        fail "a private header is installed: $path"
    fi
done < <(dpkg-query -L tavrel-control-dev)

step "remove both: nothing of them is left under /usr"
"${apt[@]}" purge tavrel-control-dev tavrel-control || fail "apt could not remove the packages"
left=()
while IFS= read -r path; do
    [[ -n $path && ! -d $path && ( -e $path || -L $path ) ]] && left+=("$path")
done <<<"$files"
while IFS= read -r path; do
    left+=("$path")
done < <(find /usr \( -iname '*tavrel*' -o -name '*QelRobotController*' -o -name '*NorvUtil*' \
    -o -name 'libktLib*' -o -name 'libNorvMyPlay*' -o -name 'robot-sim*' \) -print)
((${#left[@]} == 0)) || fail "left under /usr: ${left[*]}"
ldconfig -p | grep -q QelRobotController && fail "the loader cache still lists libQelRobotController"
echo "installed, used and removed cleanly"
