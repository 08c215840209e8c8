#!/bin/bash
# dos/ reaches files, directories and programs only through its table of host calls (dos/host.cc), so
# that the fault sweep sees every call. The console, the terminal and the run-time error report write to
# their descriptors directly.
#   tests/hygiene/host-table-test.sh SOURCE_DIR
set -u
cd "${1:?usage: host-table-test.sh SOURCE_DIR}/dos" || exit 2
calls='open|openat|read|write|pread|pwrite|lseek|fsync|fdatasync|close|ftruncate|truncate|fstat|stat|lstat|fstatat|access|chmod|fchmod|utimensat|futimens|rename|renameat|renameat2|unlink|unlinkat|mkdir|rmdir|opendir|fdopendir|readdir|closedir|getcwd|chdir|fchdir|realpath|flock|posix_spawn|posix_spawnp|fork|execve|waitpid'
found=$(grep -nE "(^|[^A-Za-z0-9_.>])::($calls)\(" -- *.cc | grep -vE '^(host|console|errors)\.cc:')
if [ -n "$found" ]; then
  echo "$found"
  echo "host-table-test: the calls above bypass the table of host calls (dos/host.h)" >&2
  exit 1
fi
exit 0
