#!/usr/bin/env bash
# quillmere-tool verify against real signatures made by Debian's minisign, with
# fresh keys on every run. Usage: verify_tool_test.sh <quillmere-tool>
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
# expect <exit code> <expected output, exact> <arguments...>
expect() {
  local want_code=$1 want_output=$2 code=0 output
  shift 2
  output=$("$tool" verify "$@" 2>&1) || code=$?
  if [[ $code -ne $want_code || $output != "$want_output" ]]; then
    echo "FAILED: verify $*"
    echo "  expected exit $want_code, output: $want_output"
    echo "  got      exit $code, output: $output"
    failures=$((failures + 1))
  fi
}

head -c 300000 /dev/urandom > setup.exe
minisign -G -W -p release.pub -s release.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null
minisign -S -s release.key -m setup.exe -x setup.exe.minisig >/dev/null
minisign -S -l -s release.key -m setup.exe -x legacy.minisig >/dev/null
minisign -S -s other.key -m setup.exe -x other.minisig >/dev/null

# Files, the manifest's Base64 form, and a mix of both.
expect 0 verified --pubkey release.pub --signature setup.exe.minisig setup.exe
expect 0 verified --pubkey release.pub --signature legacy.minisig setup.exe
expect 0 verified --pubkey "$(base64 -w0 release.pub)" --signature "$(base64 -w0 setup.exe.minisig)" setup.exe
expect 0 verified setup.exe --signature "$(base64 -w0 legacy.minisig)" --pubkey release.pub

expect 1 "error: The signature was created with a different key than the one provided" \
  --pubkey release.pub --signature other.minisig setup.exe
expect 1 "error: The signature was created with a different key than the one provided" \
  --pubkey other.pub --signature setup.exe.minisig setup.exe

# One bit flipped: writing a fixed byte would leave the file as it was
# whenever the random byte there happened to be that one.
cp setup.exe changed.exe
byte=$(od -An -tu1 -j 150000 -N 1 setup.exe | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of=changed.exe bs=1 seek=150000 conv=notrunc status=none
cmp -s setup.exe changed.exe && { echo "FAILED: changed.exe is not changed"; exit 1; }
expect 1 "error: The signature verification failed" --pubkey release.pub --signature setup.exe.minisig changed.exe
expect 1 "error: The signature verification failed" --pubkey release.pub --signature legacy.minisig changed.exe

# base64 without -w0 wraps at 76 columns: refused at the outer layer.
wrapped=$(base64 setup.exe.minisig)
code=0
output=$("$tool" verify --pubkey release.pub --signature "$wrapped" setup.exe 2>&1) || code=$?
if [[ $code -ne 1 || $output != "error: Base64 decoding error in the signature: "* ]]; then
  echo "FAILED: wrapped Base64 gave exit $code: $output"
  failures=$((failures + 1))
fi

expect 1 "error: cannot read missing.exe" --pubkey release.pub --signature setup.exe.minisig missing.exe
code=0
"$tool" verify --pubkey release.pub setup.exe >/dev/null 2>&1 || code=$?
[[ $code -eq 2 ]] || { echo "FAILED: a missing --signature gave exit $code"; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] && echo "all verify cases passed"
exit $((failures > 0))
