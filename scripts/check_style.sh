#!/usr/bin/env bash
# The house style, checked (the test command runs it after the build):
#   scripts/check_style.sh format        every C++ file is laid out as .clang-format says
#   scripts/check_style.sh tidy BUILD [all]
#                                        clang-tidy (.clang-tidy) finds nothing in the files that BUILD's
#                                        compile database compiles from src/, fuzz/ and bench/; with "all"
#                                        also tests/ (the test command leaves those out: they double its time)
# Either ends with exit code 1 and the findings on standard error. `clang-format -i FILE` mends a layout.
set -euo pipefail
cd "$(dirname "$0")/.."

# The C++ files of the tree: those git tracks, or every one under the source folders outside a git checkout.
cpp_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' \
                       'bench/*.cpp' 'bench/*.h'
  else
    find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0
  fi
}

check_format() {
  local log
  log=$(mktemp)
  # --dry-run -Werror reports each difference as an error with its file and line.
  if ! cpp_files | xargs -0 -r -P "$(nproc)" -n 25 clang-format --dry-run -Werror 2>"$log"; then
    grep -E '^[^ ].*: error:' "$log" | head -n 50 >&2 || true
    echo "$(grep -cE ': error:' "$log") places differ from .clang-format in $(grep -E ': error:' "$log" \
      | cut -d: -f1 | sort -u | wc -l) files; 'clang-format -i FILE' mends them." >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  echo "   clang-format: $(cpp_files | tr -cd '\0' | wc -c) files as .clang-format says"
}

check_tidy() {
  local build=$1 scope=${2:-} log
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "No compile database in $build: build first (./setup.sh build)." >&2
    return 1
  fi
  log=$(mktemp)
  # Only translation units: a header is checked through the files that include it (.clang-tidy's
  # HeaderFilterRegex). Any finding, or a clang-tidy that fails on a file, fails the check.
  if ! cpp_files | tr '\0' '\n' | grep -E '\.cpp$' | { if [ "$scope" = all ]; then cat; else grep -v '^tests/'; fi; } \
       | tr '\n' '\0' \
       | xargs -0 -r -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
    grep -E '(warning|error):' "$log" | grep -v 'warnings generated' | head -n 100 >&2 || true
    echo "clang-tidy found $(grep -cE ': (warning|error): .*\[' "$log") places (whole log: $log)." >&2
    return 1
  fi
  rm -f "$log"
  echo "   clang-tidy: nothing found"
}

case "${1:-}" in
  format) check_format ;;
  tidy) check_tidy "${2:-build}" "${3:-}" ;;
  *) echo "usage: $0 format | tidy BUILD_DIR [all]" >&2; exit 2 ;;
esac
