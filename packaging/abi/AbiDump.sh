# Sourced by scripts/abi-baseline and tests/abi/AbiCheck.sh: the libraries
# whose ABI is kept, and how their public ABI is written down.

# The installed libraries clients link against.
abi_libraries=(QelRobotController NorvUtil)

# abi_stage BUILD_DIR STAGE: the public headers as the -dev package installs
# them (nothing of a private/ folder), under STAGE/include.
abi_stage() {
    rm -rf "$2"
    cmake --install "$1" --prefix "$2" --component dev >"$2.log" 2>&1 ||
        { cat "$2.log"; echo "abi: installing the headers from $1 failed"; return 1; }
}

# abi_has_debug_info LIB: the ABI is read from the debug information.
abi_has_debug_info() {
    readelf -S --wide "$1" 2>/dev/null | grep -q '\.debug_info'
}

abi_soname() {
    readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'
}

# abi_dump LIB STAGE OUT: the library's exported functions and variables with
# the types of its public headers; private types and file paths left out so
# the baseline changes only with the ABI.
abi_dump() {
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
        --headers-dir "$2/include" --drop-private-types --out-file "$3" "$1"
}

# abi_private_suppressions SOURCE_DIR STAGE OUT: an abidiff suppression file
# for what is private. The libraries export every symbol, so the classes,
# namespaces and functions of the headers that are not installed (private/
# folders, the Linux layer's internals, the shared constants) are in their
# symbol tables too; no client can compile against them, so their changes
# are no client's concern.
abi_private_suppressions() {
    local source_dir=$1 stage=$2 out=$3 header names=()
    while IFS= read -r header; do
        [[ -e $stage/include/TavrelPlatform/${header##*/} ]] && continue
        while IFS= read -r name; do
            names+=("$name")
        done < <(sed -nE -e 's/^(class|struct|namespace) ([A-Z_]+_EXPORT )?([A-Za-z_][A-Za-z0-9_]*)[^;]*$/\3/p' \
                     -e '/^(class|struct|namespace|typedef|using|return|#|\/\/)/d' \
                     -e 's/^[A-Za-z_][^(;=]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' "$header")
    done < <(ls "$source_dir"/*/private/*.h "$source_dir"/platform/posix/*.h "$source_dir"/common/*.h 2>/dev/null)
    local regexp
    regexp="^($(printf '%s\n' "${names[@]}" | sort -u | paste -sd '|'))(::.*)?$"
    printf '[suppress_type]\n  name_regexp = %s\n\n[suppress_function]\n  name_regexp = %s\n\n[suppress_variable]\n  name_regexp = %s\n' \
        "$regexp" "$regexp" "$regexp" >"$out"
}
