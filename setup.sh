#!/usr/bin/env bash
# Set-up of ZenqConsole on a Debian machine: installs the packages it needs (as root or through sudo),
# configures and builds, then runs what was asked:
#   ./setup.sh console   build and run the console (on the demo installation unless ZENQ_ROOT is set), with
#                        the demo's services tracing beside it; --no-traffic: without
#   ./setup.sh test      build, check the house style (clang-format, clang-tidy), run the whole test suite,
#                        then again under the address and undefined-behaviour sanitizers, both against a
#                        private PostgreSQL server that lives as long as the run (ZENQ_TEST_POSTGRESQL); the
#                        suites that run threads once more under the thread sanitizer; then build the Debian
#                        package and check what it installs
#   ./setup.sh build     only install and build
#   ./setup.sh package   build the Debian package build/zenq-console_<version>_<architecture>.deb
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libsodium-dev libxcb1-dev
          libgl-dev xvfb xauth xdotool postgresql rsyslog qt6-svg-dev libqt6svg6
          dpkg-dev file help2man desktop-file-utils appstream lintian python3 clang-format clang-tidy
          dbus at-spi2-core python3-pyatspi)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() { # build DIR [cmake options...] [-- TARGET...]: the targets named, else everything
  local dir=$1 options=() targets=() target
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  for target in "$@"; do
    targets+=(--target "$target")
  done
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}

# Percent-encodes a text for a libpq URI.
uri_encode() {
  local text=$1 out='' c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

# What the run starts or unpacks is removed however the script ends.
cleanup() {
  remove_package_dir
  stop_test_postgres
}

trap_cleanup() {
  trap cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# A throw-away PostgreSQL server for the test run, without systemd: a cluster in a temporary directory,
# reachable only through a Unix socket in that directory (no TCP port, so it never clashes with another
# server), stopped and removed when the script ends, however it ends. A ZENQ_TEST_POSTGRESQL that is
# already set names a server of the developer's own, and none is started.
pg_dir=''
pg_bin=''
pg_as_server=()

stop_test_postgres() {
  [ -n "$pg_dir" ] || return 0
  "${pg_as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w -s stop >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
  pg_dir=''
}

start_test_postgres() {
  if [ -n "${ZENQ_TEST_POSTGRESQL:-}" ]; then
    echo "== PostgreSQL tests use the server named by ZENQ_TEST_POSTGRESQL"
    return 0
  fi
  pg_bin=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
    echo "PostgreSQL's initdb was not found under /usr/lib/postgresql/*/bin." >&2
    return 1
  fi
  # The server refuses to run as root.
  pg_as_server=()
  [ "$(id -u)" -eq 0 ] && pg_as_server=(runuser -u postgres --)

  trap_cleanup
  # Under /tmp, not $TMPDIR: a socket's path may not exceed 107 bytes.
  pg_dir=$(mktemp -d /tmp/zenq-pg.XXXXXX)
  [ ${#pg_as_server[@]} -gt 0 ] && chown postgres: "$pg_dir"

  local password started=$SECONDS
  # Characters that must be percent-encoded, so the run exercises the URI decoding too.
  password="zenq:t@st/$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')"
  if ! (cd "$pg_dir" && "${pg_as_server[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -E UTF8 --no-locale \
          --auth-local=peer --auth-host=reject --no-sync >"$pg_dir/initdb.log" 2>&1); then
    cat "$pg_dir/initdb.log" >&2
    return 1
  fi
  # The test role signs in with its password; the cluster's owner (the server's user) through peer.
  printf 'local all zenq_test scram-sha-256\nlocal all all peer\n' \
    | "${pg_as_server[@]}" tee "$pg_dir/data/pg_hba.conf" >/dev/null
  if ! (cd "$pg_dir" && "${pg_as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 -s \
          -o "-c listen_addresses='' -k $pg_dir -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
          start); then
    cat "$pg_dir/server.log" >&2
    return 1
  fi
  (cd "$pg_dir" && "${pg_as_server[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_dir" -p 5432 -d postgres \
     -v password="$password") <<'SQL'
CREATE ROLE zenq_test LOGIN PASSWORD :'password';
CREATE DATABASE zenq_test OWNER zenq_test;
SQL
  export ZENQ_TEST_POSTGRESQL="postgresql://zenq_test:$(uri_encode "$password")@/zenq_test?host=$(uri_encode "$pg_dir")&port=5432"
  echo "== PostgreSQL test server in $pg_dir ($((SECONDS - started)) s to set up)"
}

run_tests() { # run_tests DIR [ctest options...]
  local dir=$1
  shift
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j 2 "$@"
}

# The suites whose code runs threads of its own (directory watches, the syslog sender, the filter's and
# the find's workers, the page-cache dropper, the message bus's blocking senders): they run again under the
# thread sanitizer, where a reported race fails the test. Only their executables are built there.
tsan_suites=(platform framework console consoleui)

# Writes the Debian package of the build in DIR into DIR and prints its path. dpkg-shlibdeps computes the
# dependencies from the binaries; CPack builds what is out of date first.
make_package() { # make_package DIR
  local dir=$1 deb
  rm -f "$dir"/zenq-console_*.deb
  if ! (cd "$dir" && cpack -G DEB >cpack.log 2>&1); then
    cat "$dir/cpack.log" >&2
    return 1
  fi
  deb=$(find "$dir" -maxdepth 1 -name 'zenq-console_*.deb' | head -n 1)
  if [ -z "$deb" ]; then
    echo "CPack wrote no package into $dir (see $dir/cpack.log)." >&2
    return 1
  fi
  printf '%s\n' "$deb"
}

# Runs lintian on the package, unpacks it into a scratch directory (never into the system), validates its
# desktop entry and AppStream metadata, looks for the manual pages and runs the unpacked programs. They run
# with a scratch home, so a program that starts more than it should cannot touch the user's files or demo
# installation.
package_dir=''
remove_package_dir() {
  [ -n "$package_dir" ] && rm -rf "$package_dir"
  package_dir=''
}

check_package() { # check_package DEB
  local deb=$1 root version failed=0 program output
  trap_cleanup
  package_dir=$(mktemp -d /tmp/zenq-package.XXXXXX)
  root=$package_dir/root
  dpkg-deb -x "$deb" "$root"
  version=$(dpkg-deb -f "$deb" Version)
  echo "== Package $(basename "$deb"): version $version, depends on $(dpkg-deb -f "$deb" Depends)"

  # An error (E:) fails the check; warnings and notes are shown for the reader.
  local lintian_output
  if lintian_output=$(lintian --fail-on error "$deb" 2>&1) && ! grep -q '^E: ' <<<"$lintian_output"; then
    [ -z "$lintian_output" ] || printf 'lintian:\n%s\n' "$lintian_output"
  else
    printf '%s\n' "$lintian_output" >&2
    echo "lintian found errors in the package (or could not check it)." >&2
    failed=1
  fi

  desktop-file-validate "$root/usr/share/applications/zenq-console.desktop" || failed=1
  local metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
  if [ -f "${metainfo[0]}" ]; then
    # validate-tree also finds the desktop entry and the icon the metadata names.
    { appstreamcli validate --no-net "${metainfo[@]}" && appstreamcli validate-tree --no-net "$root"; } \
      >"$package_dir/appstream.log" 2>&1 || { cat "$package_dir/appstream.log" >&2; failed=1; }
  else
    echo "The package holds no AppStream metadata." >&2
    failed=1
  fi
  for file in usr/share/icons/hicolor/scalable/apps/zenq-console.svg usr/share/man/man1/zenq.1.gz \
              usr/share/man/man1/zenq-console.1.gz usr/share/doc/zenq-console/copyright \
              usr/share/doc/zenq-console/changelog.gz; do
    [ -s "$root/$file" ] || { echo "The package lacks /$file." >&2; failed=1; }
  done
  if [ -f data/completion/zenq ] && [ ! -s "$root/usr/share/bash-completion/completions/zenq" ]; then
    echo "The package lacks the bash completion." >&2
    failed=1
  fi

  mkdir -m 700 "$package_dir/home"
  for program in zenq zenq-console; do
    # A program that ignores --version may open its window: the time limit ends it.
    if output=$(env -u ZENQ_ROOT HOME="$package_dir/home" XDG_CONFIG_HOME="$package_dir/home/.config" \
                  XDG_DATA_HOME="$package_dir/home/.local/share" XDG_RUNTIME_DIR="$package_dir/home" \
                  QT_QPA_PLATFORM=offscreen timeout 30 "$root/usr/bin/$program" --version 2>&1) \
       && grep -qF -- "$version" <<<"$output"; then
      echo "   $program --version: $(head -n 1 <<<"$output")"
    else
      echo "The unpacked $program --version failed or did not name version $version:" >&2
      head -n 5 <<<"$output" >&2
      failed=1
    fi
  done
  remove_package_dir
  return "$failed"
}

command=${1:-}
case "$command" in
  console)
    install_packages
    build build
    shift
    if [ "${1:-}" = --no-traffic ]; then
      shift
    else
      # The demo's services trace beside the console. The console replaces this shell (exec), so it is the
      # traffic's parent: however it ends (closed, Ctrl+C, kill, kill -9) the traffic gets SIGTERM and
      # ends. It writes only into the demo installation, waiting for the one the console's first start makes.
      build/src/app/zenq demo traffic --wait 120 --stop-with-parent &
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "No display found: running the console under a virtual X server (xvfb-run)."
      exec xvfb-run -a build/src/app/zenq-console "$@"
    fi
    exec build/src/app/zenq-console "$@"
    ;;
  test)
    install_packages
    # A warning fails the test run, though not a packager's build (see the installation guide).
    build build -DZENQ_WARNINGS_AS_ERRORS=ON
    echo "== House style"
    scripts/check_style.sh format
    scripts/check_style.sh tidy build
    start_test_postgres
    run_tests build
    echo "== Sanitizer build (address, undefined behaviour)"
    build build-asan -DZENQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZENQ_WARNINGS_AS_ERRORS=ON
    UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    echo "== Thread sanitizer build (${tsan_suites[*]})"
    tsan_started=$SECONDS
    build build-tsan -DZENQ_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug -DZENQ_WARNINGS_AS_ERRORS=ON -- "${tsan_suites[@]/#/test_}"
    run_tests build-tsan -L "^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
    echo "== Thread sanitizer build and run: $((SECONDS - tsan_started)) s"
    echo "== Debian package"
    deb=$(make_package build)
    check_package "$deb"
    ;;
  build)
    install_packages
    build build
    ;;
  package)
    install_packages
    build build
    deb=$(make_package build)
    echo "Package: $deb (install it with: sudo apt install ./$deb)"
    ;;
  *)
    echo "usage: $0 console|test|build|package" >&2
    exit 2
    ;;
esac
