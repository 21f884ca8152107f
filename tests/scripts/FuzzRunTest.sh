#!/usr/bin/env bash
# The fuzz runner keeps what crashed, says where, fails, and still runs the other targets.
set -uo pipefail
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/fuzz"
# A target that crashes the way libFuzzer reports it: the input written under the prefix.
cat >"$work/build/fuzz/fuzz_crashing" <<'TARGET'
#!/usr/bin/env bash
for arg; do case $arg in -artifact_prefix=*) prefix=${arg#-artifact_prefix=} ;; esac; done
printf 'boom' >"${prefix}crash-0123"
echo "==1== ERROR: AddressSanitizer: heap-buffer-overflow"
exit 77
TARGET
printf '#!/usr/bin/env bash\necho "Done 10 runs"\n' >"$work/build/fuzz/fuzz_fine"
chmod +x "$work/build/fuzz/"*

output=$(RINDEL_FUZZ_CRASHES="$work/kept" bash "$runner" "$work/build" 1 2>&1)
status=$?
kept="$work/kept/fuzz_crashing-crash-0123"
problems=()
[ "$status" -ne 0 ] || problems+=("the run passed")
[ "$(cat "$kept" 2>/dev/null)" = boom ] || problems+=("the crashing input was not kept")
grep -qxF "$kept" <<<"$output" || problems+=("the kept path is not on a line of its own")
grep -qF "== fuzz_fine" <<<"$output" || problems+=("the target after the crash did not run")
[ "$(ls "$work/kept")" = "fuzz_crashing-crash-0123" ] || problems+=("other files were kept")

# Nothing crashes: the run passes and keeps nothing.
rm -f "$work/build/fuzz/fuzz_crashing"
RINDEL_FUZZ_CRASHES="$work/clean" bash "$runner" "$work/build" 1 >/dev/null 2>&1 ||
  problems+=("a clean run failed")
[ -z "$(ls "$work/clean")" ] || problems+=("a clean run kept files")

if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}" "--- output:" "$output"
  exit 1
fi
