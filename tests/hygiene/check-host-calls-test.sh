#!/bin/bash
# The host-call check against small trees: clean code passes, each kind of host call fails and is
# named, and the places where the host may be used are left alone.
#   tests/hygiene/check-host-calls-test.sh PATH-TO-check-host-calls.sh
set -u
check=${1:?usage: $0 check-host-calls.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Two trees (not git repositories): one of files that must pass, one of files that must each be named.
good="$work/good"
bad="$work/bad"
mkdir -p "$good" "$bad"
bad_files=()

add() {  # add TREE FILE CONTENT
  mkdir -p "$1/$(dirname "$2")"
  printf '%s\n' "$3" > "$1/$2"
}
add_bad() {  # add_bad LABEL CONTENT: a file of its own in the bad tree
  local f="link/case${#bad_files[@]}.cc"
  add "$bad" "$f" "$2"
  bad_files+=("$f|$1")
}

add "$good" link/x/clean.cc '#include <cstdio>
#include <string>
#include <algorithm>
#include "dos/dos.h"
// fopen() in a comment does not count, nor does <unistd.h> here
int F(std::string& s, char* buf) {
  s.erase(std::remove(s.begin(), s.end(), 0), s.end());
  std::snprintf(buf, 8, "%d", 1);
  dos::Rename("A", "B");
  const char* t = "fopen(x) #include <unistd.h>";
  return sscanf(t, "%d", nullptr) + files.remove(1) + obj->rename(2) + my::system(3);
}'
# Where the host may be used.
add "$good" dos/paths.cc '#include <unistd.h>
int f() { return fopen("a", "r") != 0; }'
add "$good" dos/screen/screen.cc '#include <ncursesw/curses.h>'
add "$good" link/core/tests/run_test.cc '#include <sys/wait.h>
FILE* f = fopen("x", "r");'
add "$good" tests/support/testkit.cc '#include <spawn.h>'
add "$good" bench/x_bench.cc '#include <unistd.h>'
add "$good" build-x/gen.cc '#include <unistd.h>'
add "$good" scripts/notes.txt '#include <unistd.h> fopen('

for h in unistd.h fcntl.h dirent.h sys/stat.h sys/types.h termios.h spawn.h poll.h signal.h csignal ncurses.h \
         ncursesw/curses.h curses.h filesystem fstream; do
  add_bad "include <$h>" "#include <$h>"
done
add_bad 'include "unistd.h"' '  #  include "unistd.h"'
for call in 'fopen("a", "r")' 'std::fopen("a", "r")' '::fclose(f)' 'fread(b, 1, 2, f)' 'fwrite(b, 1, 2, f)' \
            'fgets(b, 2, f)' 'fputs("x", stdout)' 'fprintf(stderr, "x")' 'printf("x")' 'std::printf("x")' \
            'puts("x")' 'remove("a")' '::remove("a")' 'rename("a", "b")' 'std::rename("a", "b")' 'tmpfile()' \
            'popen("ls", "r")' 'std::system("ls")' 'system ("ls")' 'perror("x")' 'fflush(stdout)'; do
  add_bad "call $call" "void f() { $call; }"
done
add_bad "FILE pointer" 'static FILE* out;'

out=$("$check" "$good" 2>&1)
if [ $? -ne 0 ]; then
  echo "FAIL: the clean tree was refused: $out"
  failures=$((failures + 1))
fi
out=$("$check" "$bad" 2>&1)
if [ $? -ne 1 ]; then
  echo "FAIL: the tree of offences passed: $out"
  failures=$((failures + 1))
fi
for entry in "${bad_files[@]}"; do
  f=${entry%%|*}
  if ! grep -q "^$f:1:" <<< "$out"; then
    echo "FAIL (${entry#*|}): $f not named"
    failures=$((failures + 1))
  fi
done

# In a git work tree the files come from git, untracked ones included.
if command -v git >/dev/null 2>&1; then
  add "$work/repo" link/a.cc 'int a;'
  git -C "$work/repo" init -q && git -C "$work/repo" add link/a.cc
  mkdir -p "$work/repo/lau" && printf '%s\n' '#include <dirent.h>' > "$work/repo/lau/new.cc"
  out=$("$check" "$work/repo" 2>&1)
  if [ $? -ne 1 ] || ! grep -q '^lau/new.cc:1:' <<< "$out"; then
    echo "FAIL (untracked file in a git tree): $out"
    failures=$((failures + 1))
  fi
fi

if [ $failures -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
