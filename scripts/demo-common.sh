# Shared by the scripts that show the product on a fresh demo installation; sourced from the project root.

# build_programs TARGET...: the programs the script runs, built incrementally when a build exists.
build_programs() {
  if [ -f build/build.ninja ]; then
    cmake --build build --target "$@" >/dev/null
  else
    ./setup.sh build >/dev/null
  fi
}

# install_missing COMMAND:PACKAGE...: installs the package of each command that is not on PATH.
install_missing() {
  local need=() pair
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
}

# fresh_demo: a demo installation and private settings in a temporary directory (removed on exit); sets
# work and zenq.
fresh_demo() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export ZENQ_ROOT=$work/demo ZENQ_RUNTIME_DIR=$work/runtime ZENQ_SYSTEM_DRIVE=$work/drive XDG_CONFIG_HOME=$work/config
  mkdir -p "$ZENQ_SYSTEM_DRIVE"
  zenq=$PWD/build/src/app/zenq
  "$zenq" demo install "$ZENQ_ROOT" >/dev/null
}
