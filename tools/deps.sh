# SPDX-License-Identifier: MIT
# Installs the Debian packages a task needs when they are missing.
# Sourced by ./run, ./test and bench/run: install_deps run|test|web|bench

deps_run=(cmake g++ make)
deps_gui=("${deps_run[@]}" qt6-base-dev)
deps_test=("${deps_gui[@]}" googletest libgtest-dev python3-mido openttd-openmsx mma
  clang libclang-rt-14-dev xvfb xauth zlib1g-dev
  dpkg-dev file bash-completion pkg-config man-db lintian appstream)
# The browser page and its test. Node.js and npm are not listed: emscripten's
# "nodejs" dependency is met by the Node.js the machine has (here NodeSource's,
# which brings npm), and Debian's nodejs and npm packages would conflict with it.
deps_web=(cmake make emscripten chromium chromium-driver python3-selenium)
# A machine without a Node.js of its own takes Debian's, with its npm.
command -v npm >/dev/null || deps_web+=(nodejs npm)
deps_bench=("${deps_run[@]}" python3-mido hyperfine time openttd-openmsx mma)
# The Python module (pybind11, for Debian's python3) and its tests: NumPy for
# events_array, Dask and distributed for the dataset on a cluster. The
# package build (package/check, a step of the test) builds the module too.
deps_python=(python3-dev python3-pybind11 pybind11-dev python3-numpy)
deps_test+=("${deps_python[@]}" python3-pytest python3-dask python3-distributed)
deps_bench+=("${deps_python[@]}")
# A player that honours MIDI ports, and its patches, for the renders of tests/test_ports.cpp.
deps_test+=(timidity freepats)

install_deps() {
  local -n want="deps_$1"
  local missing=()
  local p
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "missing packages: ${missing[*]} (run as root or install sudo)" >&2; exit 1; }
    sudo=sudo
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
