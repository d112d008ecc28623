# shellcheck shell=bash
# Shared by the scripts: progress messages and package installation.

# Progress lines carry the seconds since the outermost script started, so a
# run's log shows where its time went. Scripts started by another one (the
# package check and the fuzz run under scripts/test) count from the same start.
export KARROWIN_SCRIPT_START=${KARROWIN_SCRIPT_START:-$(date +%s)}
say() { printf '==> [%4ss] %s\n' "$(( $(date +%s) - KARROWIN_SCRIPT_START ))" "$*"; }

# Installs the Debian packages that are missing, without letting their
# install scripts start system-wide services (dovecot, pure-ftpd).
install_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "packages already installed"
    return
  fi
  say "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # A subshell, so that its EXIT trap removes the policy however apt-get
  # ends (a failure, a signal) without replacing the caller's own trap: a
  # stray policy-rc.d would keep every later package from starting its
  # service.
  (
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
      trap '$sudo rm -f "$policy"' EXIT
      printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
      $sudo chmod +x "$policy"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
      $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
  )
}

# shellcheck disable=SC2034  # used by the scripts that source this file
BUILD_PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev libgmime-3.0-dev libical-dev nlohmann-json3-dev
  libsystemd-dev libssh2-1-dev)

# scripts/check's format and tidy checks; the configurations are written for
# Debian 12's clang 14.
# shellcheck disable=SC2034
CHECK_PACKAGES=(clang-format-14 clang-tidy-14)

# Those of the named Debian packages that are not installed, one a line.
missing_packages() {
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$pkg"
  done
}

# The C++ files the format and tidy checks cover: the subsystem folders,
# the tests, the benchmarks and the fuzz targets.
# shellcheck disable=SC2034
CXX_FOLDERS=(platform config datafolder xml records stores intake scheduling dispatch net service
  tests bench fuzz)

# The fuzz targets (scripts/fuzz) need clang and its libFuzzer runtime.
# shellcheck disable=SC2034
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The end-to-end and crash tests run the service as an unprivileged user of
# their own, as the installed unit runs it (not the package's karrowin, which
# a real installation may own); the test's own account plays the programs
# that drop files into the store. A second account in the store's group,
# KARROWIN_TEST_NEIGHBOUR, plays a neighbour who works against the service
# (the hostile integration tests). Run as root after the test servers' env
# is sourced: creates the users when missing, checks that the test user
# reaches the servers' CA file, and exports both names. The tests run copies
# of the binary from folders of their own that every account can pass, so
# the clone may lie anywhere (root's home is 0700).
TEST_USER=karrowin-test
TEST_NEIGHBOUR=karrowin-neighbour
use_test_user() {
  if ! getent passwd "$TEST_USER" >/dev/null; then
    say "creating the test user $TEST_USER"
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$TEST_USER"
  fi
  if ! getent passwd "$TEST_NEIGHBOUR" >/dev/null; then
    say "creating the neighbour $TEST_NEIGHBOUR in the group $TEST_USER"
    useradd --system --user-group --groups "$TEST_USER" --no-create-home \
      --home-dir /nonexistent --shell /usr/sbin/nologin "$TEST_NEIGHBOUR"
  fi
  if [ -n "${TEST_CA_FILE:-}" ] &&
    ! setpriv --reuid="$TEST_USER" --regid="$TEST_USER" --init-groups -- test -r "$TEST_CA_FILE"; then
    echo "the test user $TEST_USER cannot read $TEST_CA_FILE:" \
      "every folder above it must let others pass (o+x)" >&2
    exit 1
  fi
  export KARROWIN_TEST_USER=$TEST_USER KARROWIN_TEST_NEIGHBOUR=$TEST_NEIGHBOUR
}

# build [TARGET]: configures and builds build/ (everything, or one target).
# Line tables only (-g1) instead of full debug information: the code is the
# same, backtraces keep their files and lines, and the build takes about a
# third less time (the package is stripped either way).
build() {
  say "building in build/"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build build -j"$(nproc)" ${1:+--target "$1"}
}
