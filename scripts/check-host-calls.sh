#!/bin/bash
# Keeps the host behind dos/: outside dos/ (and outside test folders named tests/, the benchmark
# harness bench/ and the fuzz targets of tests/fuzz/, which are never part of a program) no source file may
# include POSIX, terminal or process headers, <filesystem> or <fstream>, or call the C library's file,
# stream and process functions
# (snprintf and sscanf on strings are fine).
#
#   scripts/check-host-calls.sh [ROOT]     ROOT defaults to the source tree this script belongs to.
#
# Prints one line per offence (file:line: text) and exits 1 when there is any, 0 when the tree is clean.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || { echo "check-host-calls: no such directory: $root" >&2; exit 2; }

list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard
  else
    find . -type f | sed 's|^\./||'
  fi
}

list_sources | exec perl -e '
use strict;
use warnings;

# Headers that reach the host directly.
my $headers = join "|", qw(
  unistd\.h fcntl\.h dirent\.h sys/[^>"]* linux/[^>"]* asm/[^>"]* termios\.h spawn\.h poll\.h signal\.h
  csignal pwd\.h grp\.h glob\.h fnmatch\.h ftw\.h wordexp\.h libgen\.h pty\.h utmp\.h dlfcn\.h sched\.h
  pthread\.h semaphore\.h netdb\.h arpa/[^>"]* netinet/[^>"]* err\.h error\.h paths\.h mntent\.h
  n?curses[^>"]* ncursesw/[^>"]* term\.h panel\.h menu\.h form\.h
  filesystem experimental/filesystem fstream experimental/fstream);
my $include = qr/^\s*#\s*include\s*[<"](?:$headers)[>"]/;

# File, stream and process functions of the C library, called bare, as ::f or as std::f.
my $funcs = join "|", qw(
  fopen fopen64 freopen fdopen fclose fcloseall fflush fread fwrite fgets fputs fgetc fputc getc putc
  getchar putchar gets puts ungetc printf vprintf fprintf vfprintf dprintf scanf vscanf fscanf vfscanf
  fseek fseeko ftell ftello rewind fgetpos fsetpos feof ferror clearerr fileno setbuf setvbuf perror
  rename tmpfile tmpnam tempnam popen pclose system getline getdelim open_memstream);
my $call = qr/(?<![\w.>:])(?:(?:std)?::)?\b(?:$funcs)\s*\(/;
# std::remove is also the algorithm; only the bare and global forms are the file function.
my $remove = qr/(?<![\w.>:])(?:::)?\bremove\s*\(/;
my $fileptr = qr/(?<![\w.>:])(?:std::)?\bFILE\s*\*/;

my $status = 0;
while (my $f = <STDIN>) {
  chomp $f;
  next unless $f =~ /\.(?:cc|cpp|cxx|c|h|hh|hpp|hxx|inc|ipp)$/;
  next if "/$f" =~ m{^/dos/|/tests/|^/bench/|^/build|/\.git/};
  next unless -f $f;
  open(my $in, "<", $f) or do { print STDERR "check-host-calls: cannot read $f\n"; exit 2; };
  my $n = 0;
  while (my $line = <$in>) {
    $n++;
    chomp $line;
    # Includes as written; calls outside // comments and outside string and character literals.
    my $code = $line;
    $code =~ s/"(?:[^"\\]|\\.)*"/""/g;
    $code =~ s/\x27(?:[^\x27\\]|\\.)*\x27/\x27\x27/g;
    $code =~ s{//.*$}{};
    if ($line =~ $include || $code =~ $call || $code =~ $remove || $code =~ $fileptr) {
      print "$f:$n: $line\n";
      $status = 1;
    }
  }
  close $in;
}
print STDERR "check-host-calls: the lines above reach the host outside dos/; use the dos/ layer instead\n"
  if $status;
exit $status;
'
