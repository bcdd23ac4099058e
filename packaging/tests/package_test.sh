#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, unpacks it into a scratch root with
# dpkg -x and checks what it holds: the file list, the conffile, the runtime dependencies, the
# binary, and the systemd unit (systemd-analyze verify, when it is installed).
#   package_test.sh BINARY_DIR
set -euo pipefail
binary_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=packaging/tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
deb=$(build_package "$binary_dir" "$scratch/out") || exit 1
echo "package: $(basename "$deb")"

# The file list: exactly these files, nothing else.
# (the unit goes under /usr/lib/systemd/system, which systemd searches on Debian 12 as well)
expected="./etc/default/position
./usr/bin/position
./usr/lib/systemd/system/position.service
./usr/share/doc/position/README.md"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ $actual == "$expected" ]] || fail "file list differs:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

dpkg-deb -e "$deb" "$scratch/control"
grep -qx '/etc/default/position' "$scratch/control/conffiles" || fail "/etc/default/position is not a conffile"
control=$(cat "$scratch/control/control")
echo "$control" | grep -q '^Package: position$' || fail "package name"
depends=$(echo "$control" | sed -n 's/^Depends: //p')
echo "depends: $depends"
# The runtime libraries the binary links, found by dpkg-shlibdeps.
for lib in libc6 libstdc++6 libssl3 libsnmp40 libqpid-proton-cpp12 libpugixml1v5 libsystemd0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
[[ $depends != *libcurl* ]] || fail "Depends still names libcurl"

root=$scratch/root
dpkg -x "$deb" "$root"
[[ -x $root/usr/bin/position ]] || fail "/usr/bin/position is not executable"
# The unpacked binary runs: -h prints the usage and exits 0.
"$root/usr/bin/position" -h >/dev/null 2>&1 || fail "position -h failed"
perm=$(stat -c %a "$root/etc/default/position")
[[ $perm == 644 ]] || fail "environment file mode $perm"

unit=$root/usr/lib/systemd/system/position.service
grep -qx 'Type=notify' "$unit" || fail "unit is not Type=notify"
grep -q '^WatchdogSec=' "$unit" || fail "unit has no watchdog"
if command -v systemd-analyze >/dev/null; then
  # Verified with its paths moved into the scratch root, where the binary and the file exist.
  mkdir -p "$scratch/verify"
  sed -e "s|^ExecStart=/usr/bin/position|ExecStart=$root/usr/bin/position|" \
    -e "s|^EnvironmentFile=/etc/default/position|EnvironmentFile=$root/etc/default/position|" \
    "$unit" >"$scratch/verify/position.service"
  systemd-analyze verify --man=no --recursive-errors=no "$scratch/verify/position.service" ||
    fail "systemd-analyze verify rejected the unit"
  echo "unit: systemd-analyze verify passed"
else
  echo "unit: systemd-analyze not installed, verification skipped"
fi
echo "PASS"
