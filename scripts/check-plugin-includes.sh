#!/usr/bin/env bash
# The plug-in reaches the host only through the headers listed in host/pluginheaders.txt: every
# quoted include in source/ is one of those or one of the plug-in's own (source/...), and the listed
# headers include only listed host headers, so nothing internal comes in through them. The UV
# code's own headers (host/uv/internal/) are for host/uv, the library built over it, the tests and
# the benchmarks: no front end and no public header includes them.
# usage: check-plugin-includes.sh [ROOT]   (ROOT defaults to the checkout this script is in)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
list=$root/host/pluginheaders.txt
[[ -f $list ]] || { echo "check-plugin-includes: $list is missing" >&2; exit 1; }
mapfile -t allowed < <(grep -v '^[[:space:]]*\(#\|$\)' "$list")
declare -A ok=()
for header in "${allowed[@]}"; do
  [[ -f $root/$header ]] || { echo "host/pluginheaders.txt: $header does not exist" >&2; exit 1; }
  ok[$header]=1
done

status=0
# file:line:#include "name" for each quoted include of the given files.
check() {
  local own=$1
  shift
  while IFS= read -r hit; do
    local file=${hit%%:*} rest=${hit#*:}
    local line=${rest%%:*}
    local name=${rest#*\"}
    name=${name%%\"*}
    if [[ -n $own && $name == "$own"* ]]; then continue; fi
    if [[ -z ${ok[$name]:-} ]]; then
      echo "${file#"$root"/}:$line: includes $name, which is not a plug-in header (host/pluginheaders.txt)" >&2
      status=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" || true)
}
shopt -s nullglob
check source/ "$root"/source/*.h "$root"/source/*.cpp
headers=()
for header in "${allowed[@]}"; do headers+=("$root/$header"); done
check "" "${headers[@]}"
while IFS= read -r hit; do
  echo "${hit#"$root"/}: the UV code's internal headers are for host/uv, library/, tests/ and bench/ only" >&2
  status=1
done < <(grep -rHn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"host/uv/internal/' \
           "$root"/source "$root"/apps "$root"/include "$root"/host --exclude-dir=uv || true)
while IFS= read -r hit; do
  echo "${hit#"$root"/}: a public UV header includes an internal one" >&2
  status=1
done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"host/uv/internal/' "$root"/host/uv/*.h || true)
exit $status
