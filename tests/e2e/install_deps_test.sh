#!/usr/bin/env bash
# scripts/install-deps against stand-ins for id, dpkg-query, sudo and apt-get:
# which packages each job asks for, and what happens with and without root.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only these real tools are on the PATH, so a sudo is there only when a case
# puts one.
mkdir -p "$work/tools"
for t in bash grep env; do ln -s "$(command -v "$t")" "$work/tools/$t"; done
stub() {  # stub DIR NAME BODY
  printf '#!%s\n%s\n' "$BASH" "$3" >"$1/$2"
  chmod +x "$1/$2"
}

failures=0
# case NAME ARG UID SUDO(yes/no) MISSING APTFAILS(yes/no) WANT_RC WANT_LOG WANT_ERR
#   WANT_LOG: the apt-get calls, one "FRONTEND|via|args" per line joined by ";"
#   WANT_ERR: a text the error output must hold ("" for none)
check() {
  local name=$1 arg=$2 uid=$3 sudo=$4 missing=$5 aptfails=$6 wantrc=$7 wantlog=$8 wanterr=$9
  local stubs="$work/$name"
  mkdir -p "$stubs"
  : >"$stubs/apt.log"
  stub "$stubs" id "echo $uid"
  stub "$stubs" dpkg-query "for m in $missing; do [ \"\${!#}\" = \"\$m\" ] && exit 1; done; echo 'install ok installed'"
  stub "$stubs" apt-get "echo \"\${DEBIAN_FRONTEND:-}|\${VIA:-}|\$*\" >>'$stubs/apt.log'; [ $aptfails = no ]"
  [ "$sudo" = yes ] && stub "$stubs" sudo "unset DEBIAN_FRONTEND; VIA=sudo exec \"\$@\""
  local rc
  PATH="$stubs:$work/tools" "$BASH" "$script" $arg >"$stubs/out" 2>"$stubs/err"
  rc=$?
  local log
  log=$(paste -sd";" "$stubs/apt.log")
  if [ "$rc" != "$wantrc" ] || [ "$log" != "$wantlog" ] ||
     { [ -n "$wanterr" ] && ! grep -qF -- "$wanterr" "$stubs/err"; }; then
    echo "FAIL $name: rc $rc (want $wantrc)"
    echo "  apt-get calls: $log"
    echo "  want:          $wantlog"
    echo "  stderr:"; sed 's/^/    /' "$stubs/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

N=noninteractive
check all-present         ""   0    no  ""                       no  0 "" ""
check clang-only-for-fuzz ""   0    no  "clang libclang-rt-dev"  no  0 "" ""
check root-installs       ""   0    no  "g++ libsdl2-dev"        no  0 \
  "$N||update;$N||install -y --no-install-recommends g++ libsdl2-dev" ""
check opener-for-files    ""   0    no  "xdg-utils xterm"        no  0 \
  "$N||update;$N||install -y --no-install-recommends xdg-utils xterm" ""
check fuzz-adds-clang     fuzz 0    no  "clang libclang-rt-dev"  no  0 \
  "$N||update;$N||install -y --no-install-recommends clang libclang-rt-dev" ""
check user-with-sudo      ""   1000 yes "cmake"                  no  0 \
  "$N|sudo|update;$N|sudo|install -y --no-install-recommends cmake" ""
check user-without-sudo   ""   1000 no  "cmake ninja-build"      no  1 "" \
  "apt-get install cmake ninja-build"
check apt-fails           ""   0    no  "cmake"                  yes 1 "$N||update" \
  "apt-get install cmake"
check unknown-job         bench 0   no  ""                       no  2 "" "usage"
[ "$failures" -eq 0 ]
