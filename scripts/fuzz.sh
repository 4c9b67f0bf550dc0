#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz and runs
# each one for a bounded time, all at once, starting from the seeds under
# fuzz/corpus/<target>/ (and the tokens in fuzz/<target>.dict, if any). New inputs go to build-fuzz/corpus/<target>/ and any
# crashing input to build-fuzz/artifacts/<target>/; the repository is only read.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60]
# Reproduce a finding: build-fuzz/fuzz/<target> build-fuzz/artifacts/<target>/crash-...
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-60}"
targets=(fuzz_text_ops fuzz_extract_figure fuzz_reply_reader fuzz_challenge)

# The fuzzer runtime ships apart from clang itself on Debian.
QUILLORA_FUZZ_PACKAGES=(cmake ninja-build clang libclang-rt-14-dev zlib1g-dev)
quillora_install_packages "${QUILLORA_FUZZ_PACKAGES[@]}"

quillora_build fuzz

build="$QUILLORA_ROOT/build-fuzz"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
    dict=()
    [ -f "$QUILLORA_ROOT/fuzz/$target.dict" ] && dict=(-dict="$QUILLORA_ROOT/fuzz/$target.dict")
    "$build/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$build/artifacts/$target/" \
        "$build/corpus/$target" "$QUILLORA_ROOT/fuzz/corpus/$target" \
        >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "== $target: no findings"
    else
        status=1
        echo "== $target: FAILED, see $build/logs/$target.log and $build/artifacts/$target/"
    fi
    grep -E '^(stat::|Done )' "$build/logs/$target.log" || true
done
exit "$status"
