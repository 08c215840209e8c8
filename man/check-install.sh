#!/bin/sh
# Installs a build into a scratch DESTDIR and checks that every file lands where the README says:
# the five programs (and nothing else) in bin, the installer in lib/orbalon and not on the PATH, the
# manual pages, the documentation and the example IBBSMOVE.BAT. Then every installed page must render
# without a single warning. Exit 77 (skipped) when the machine has no groff to render with.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=/usr/local
root=$scratch$prefix
if ! DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The programs on the PATH: exactly these, executable.
expected="lau lynter pkunzip pkzip qubpack"
for program in $expected; do
  [ -f "$root/bin/$program" ] && [ -x "$root/bin/$program" ] || fail "bin/$program missing or not executable"
done
found=$(ls "$root/bin" 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')
[ "$found" = "$expected" ] || fail "bin holds \"$found\", expected \"$expected\""

# The installer beside them, off the PATH.
[ -x "$root/lib/orbalon/install" ] || fail "lib/orbalon/install missing or not executable"
[ ! -e "$root/bin/install" ] || fail "bin/install would hide the system's install(1)"

# An installed program runs from its new place.
"$root/bin/qubpack" >/dev/null 2>&1
rc=$?
[ "$rc" = 2 ] || fail "installed qubpack without arguments gave exit code $rc, expected 2 (usage)"

# Every page of the source tree is installed in its section, and nothing is installed as install(1).
for page in "$source"/man/*.[1-8]; do
  name=$(basename "$page")
  section=${name##*.}
  cmp -s "$page" "$root/share/man/man$section/$name" || fail "share/man/man$section/$name missing or different"
done
[ ! -e "$root/share/man/man1/install.1" ] || fail "man1/install.1 would hide the system's install(1) page"

# Documentation and the example, laid out as in the source tree.
cmp -s "$source/examples/IBBSMOVE.BAT" "$root/share/doc/orbalon/examples/IBBSMOVE.BAT" ||
  fail "share/doc/orbalon/examples/IBBSMOVE.BAT missing or different"
cmp -s "$source/README.md" "$root/share/doc/orbalon/README.md" || fail "share/doc/orbalon/README.md missing"
for doc in "$source"/docs/*.md; do
  cmp -s "$doc" "$root/share/doc/orbalon/docs/$(basename "$doc")" || fail "share/doc/orbalon/docs/$(basename "$doc") missing"
done

# Every page names itself in its header, and every page of the kit it refers to exists.
pages=$(cd "$root/share/man" && ls man*/* | sed 's|^man[0-9]/||')
for page in $pages; do
  name=${page%.*}
  section=${page##*.}
  file=$root/share/man/man$section/$page
  upper=$(echo "$name" | tr 'a-z' 'A-Z')
  head -n 1 "$file" | grep -q "^\.TH $upper $section " || fail "$page: .TH does not name $upper $section"
  for ref in $(grep -o '^\.BR [a-z-]* ([1-8])' "$file" | sed 's/^\.BR \([a-z-]*\) (\([1-8]\))/\1.\2/'); do
    case "$ref" in
      lynter.* | lau.* | pkzip.* | pkunzip.* | qubpack.* | orbalon-*)
        [ -f "$root/share/man/man${ref##*.}/$ref" ] || fail "$page refers to $ref, which is not installed" ;;
    esac
  done
done

if ! command -v groff >/dev/null 2>&1; then
  [ "$failures" = 0 ] || exit 1
  echo "groff is not installed (Debian package groff-base): the pages were not rendered"
  exit 77
fi
for page in $pages; do
  file=$root/share/man/man${page##*.}/$page
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done
if command -v man >/dev/null 2>&1; then
  for page in $pages; do
    file=$root/share/man/man${page##*.}/$page
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man reports: $warnings"
  done
  # man finds the pages by name below the installed tree.
  for name in lynter lau pkzip pkunzip qubpack orbalon-install; do
    man -M "$root/share/man" -w "$name" >/dev/null 2>&1 || fail "man -M share/man does not find $name"
  done
fi

[ "$failures" = 0 ] || exit 1
echo "installed layout and manual pages: all good"
