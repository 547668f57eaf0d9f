#!/usr/bin/env bash
# Installs the Debian packages the project builds with, when any is missing
# (locales: the sources of the one locale a test makes with localedef).
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev
  libbenchmark-dev libcli11-dev nlohmann-json3-dev libprotobuf-dev protobuf-compiler
  libmsgpack-cxx-dev libflatbuffers-dev flatbuffers-compiler libcapnp-dev capnproto
  libsqlite3-dev python3 xxd pkgconf
  python3-dev pybind11-dev python3-pybind11 locales
  sqlite3 jq  # for the examples of README and docs/attrblock.md
  chromium     # attrblock view's browser tests
  python3-setuptools python3-wheel python3-build python3-venv python3-pip python3-dask python3-distributed
  python3-pandas)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "install-deps.sh: these Debian packages are missing; as root run: apt-get install ${missing[*]}" >&2
      exit 1
    }
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
