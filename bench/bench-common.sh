# Sourced by the benchmark scripts.
# install_tools: GNU time and lnav, the anchors the benchmarks measure beside the console, when missing and
# possible; otherwise a note, and the scripts skip their figures.
install_tools() {
  local missing=()
  [ -x /usr/bin/time ] || missing+=(time)
  command -v lnav >/dev/null || missing+=(lnav)
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 \
    || echo "note: could not install ${missing[*]}; their figures are skipped"
}
