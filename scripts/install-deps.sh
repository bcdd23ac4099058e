#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and demos with. Idempotent; no prompts.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  # toolchain and test frameworks
  g++ cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the service links
  libboost1.81-dev libssl-dev libpugixml-dev libsnmp-dev libqpid-proton-cpp12-dev
  # real peers and tools the tests and the demo start
  snmpd snmp rabbitmq-server python3-qpid-proton util-linux iproute2 openssl curl procps time
  # the fleet run's plots
  python3-matplotlib
  # packaging: CPack's dependency search and debug symbols, the unit check, the manual page, the
  # package check, and systemd booted in a container for the system test
  dpkg-dev binutils file systemd scdoc lintian systemd-container
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
