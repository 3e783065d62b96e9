#!/usr/bin/env bash
# scripts/demo as a first-time user runs it on a machine without a display,
# against the programs of the build folder under test: it must end with
# status 0 and leave the window's picture (a PNG) in that build folder.
# Whatever display the tests themselves run under (xvfb-run, a desktop) is
# hidden from it, so it takes its own Xvfb path.
#   DemoCheck.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) without the X tools the demo needs.
set -uo pipefail
source_dir=$1
build_dir=$2

for tool in xvfb-run xwd xwininfo convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done

png=$build_dir/demo.png
rm -f "$png"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY TAVREL_BUILD_DIR="$build_dir" TAVREL_DEMO_PREBUILT=1 \
    bash "$source_dir/scripts/demo" </dev/null || status=$?
if ((status != 0)); then
    echo "FAIL: scripts/demo ended with status $status"
    exit 1
fi
if [[ ! -s $png ]]; then
    echo "FAIL: scripts/demo ended with status 0 but wrote no $png"
    exit 1
fi
signature=$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')
if [[ $signature != 89504e470d0a1a0a ]]; then
    echo "FAIL: $png is not a PNG (it starts with $signature)"
    exit 1
fi
echo "PASS: scripts/demo connected and saved $png"
