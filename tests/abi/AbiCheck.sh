#!/usr/bin/env bash
# Compares the built libraries' public ABI with the baseline in
# packaging/abi: a changed or removed function, variable or public type
# fails, unless the library's soname (its major version) differs from the
# baseline's. Added functions pass.
#   AbiCheck.sh BUILD_DIR SOURCE_DIR WORK_DIR
# Exit 77 (skipped) for a build without debug information.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$3
source "$source_dir/packaging/abi/AbiDump.sh"

mkdir -p "$work"
abi_stage "$build_dir" "$work/stage"
abi_private_suppressions "$source_dir" "$work/stage" "$work/private.suppr"
failed=0
for lib in "${abi_libraries[@]}"; do
    file="$build_dir/lib/lib$lib.so"
    baseline="$source_dir/packaging/abi/lib$lib.abi"
    if ! abi_has_debug_info "$file"; then
        echo "SKIP: $file has no debug information; the ABI check needs a RelWithDebInfo or Debug build"
        exit 77
    fi
    [[ -f $baseline ]] || { echo "FAIL: no baseline $baseline (scripts/abi-baseline writes it)"; failed=1; continue; }
    soname=$(abi_soname "$file")
    if ! grep -q "soname='$soname'" "$baseline"; then
        echo "lib$lib: soname $soname is not the baseline's: a new major version, so any change is allowed;"
        echo "  write its baseline: scripts/abi-baseline \"WHY\""
        continue
    fi
    abi_dump "$file" "$work/stage" "$work/lib$lib.abi"
    status=0
    abidiff --no-added-syms --no-show-locs --suppressions "$work/private.suppr" "$baseline" "$work/lib$lib.abi" >"$work/lib$lib.diff" 2>&1 || status=$?
    if ((status == 0)); then
        echo "lib$lib: the ABI is the baseline's"
        continue
    fi
    failed=1
    cat "$work/lib$lib.diff"
    if ((status & 3)); then
        echo "FAIL: abidiff could not compare lib$lib (status $status)"
    else
        echo "FAIL: lib$lib's ABI changed from the baseline while its soname stayed $soname."
        echo "  Incompatible for clients built against it: keep the old layout (a new member goes behind the"
        echo "  private pointer), or raise the major version (project VERSION in CMakeLists.txt) and run"
        echo "  scripts/abi-baseline \"WHY\". A compatible change the check reports: scripts/abi-baseline \"WHY\"."
    fi
done
exit "$failed"
