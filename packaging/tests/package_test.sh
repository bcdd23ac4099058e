#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, unpacks it into a scratch root with
# dpkg -x and checks what it holds: the file list, the conffile and its mode, the environment file's
# settings against the README (templates only: the package's defaults are in the unit), the
# maintainer scripts, the runtime dependencies, the stripped binary and its symbols in the -dbgsym
# package, --version against the package's version, the manual page, the changelog, the systemd
# unit (its identity condition run with a table of environments; systemd-analyze verify, when it is
# installed), and lintian's verdict.
#   package_test.sh BINARY_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=packaging/tests/package_lib.sh
source "$(dirname "$0")/package_lib.sh"
deb=$(build_package "$binary_dir" "$scratch/out") || exit 1
echo "package: $(basename "$deb")"

# The file list: exactly these files, nothing else.
expected="./etc/default/position
./lib/systemd/system/position.service
./usr/bin/position
./usr/bin/position-check
./usr/share/doc/position/NEWS.Debian.gz
./usr/share/doc/position/README.md
./usr/share/doc/position/changelog.gz
./usr/share/doc/position/copyright
./usr/share/doc/position/docs/operating.md
./usr/share/lintian/overrides/position
./usr/share/man/man8/position-check.8.gz
./usr/share/man/man8/position.8.gz"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ $actual == "$expected" ]] || fail "file list differs:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

dpkg-deb -e "$deb" "$scratch/control"
grep -qx '/etc/default/position' "$scratch/control/conffiles" || fail "/etc/default/position is not a conffile"
for script in postinst prerm postrm; do
  [[ -x $scratch/control/$script ]] || fail "no executable $script"
  sh -n "$scratch/control/$script" || fail "$script is no valid shell script"
done
# What Debian's systemd helpers do: reload, enable, restart on upgrade, stop on removal, purge.
grep -q 'deb-systemd-helper enable position.service' "$scratch/control/postinst" || fail "postinst does not enable"
grep -q 'daemon-reload' "$scratch/control/postinst" || fail "postinst does not reload systemd"
grep -q 'restart position.service' "$scratch/control/postinst" || fail "postinst does not restart"
grep -q 'deb-systemd-invoke stop position.service' "$scratch/control/prerm" || fail "prerm does not stop"
grep -q 'deb-systemd-helper purge position.service' "$scratch/control/postrm" || fail "postrm does not purge"
control=$(cat "$scratch/control/control")
echo "$control" | grep -q '^Package: position$' || fail "package name"
depends=$(echo "$control" | sed -n 's/^Depends: //p')
echo "depends: $depends"
# The runtime libraries the binary links, found by dpkg-shlibdeps.
for lib in libc6 libstdc++6 libssl3 libsnmp40 libqpid-proton-cpp12 libpugixml1v5; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
[[ $depends != *libcurl* ]] || fail "Depends still names libcurl"

root=$scratch/root
dpkg -x "$deb" "$root"
[[ -x $root/usr/bin/position ]] || fail "/usr/bin/position is not executable"
# The unpacked binary runs: -h prints the usage and exits 0.
"$root/usr/bin/position" -h >/dev/null 2>&1 || fail "position -h failed"
# --version names the package's version, whatever the environment holds (a bad setting included).
version=$(dpkg-deb -f "$deb" Version)
version_line=$(LOG_JSON=maybe "$root/usr/bin/position" --version 2>&1) ||
  fail "position --version failed: $version_line"
[[ $version_line =~ ^position\ ${version//./\\.}\ \(build\ date\ [0-9]{8}\)$ ]] ||
  fail "position --version says '$version_line', the package is $version"
echo "version: $version_line"
# Holds the AMQP password and the SNMP community: root alone reads it.
perm=$(stat -c %a "$root/etc/default/position")
[[ $perm == 600 ]] || fail "environment file mode $perm"
grep -q '^-rw------- root/root .* ./etc/default/position$' <<<"$(dpkg-deb -c "$deb")" ||
  fail "environment file not root's with mode 0600 in the package"
# The identity is left for the operator to fill in (an empty value is no default), with a line
# saying that both are required; every other setting shown is a comment with the README's default.
default=$root/etc/default/position
grep -Eq '^[[:space:]]*VESK_RSU_(NR|TYPE)=' "$default" && fail "the identity is set in the environment file"
grep -q 'Both VESK_RSU_NR and VESK_RSU_TYPE are required' "$default" || fail "no line saying the identity is required"
readme_column() { # readme_column VARIABLE N: column N of the README's settings table (4 default, 5 example)
  awk -F'|' -v v="\`$1\`" -v n="$2" '$2 ~ v {gsub(/^ +| +$/, "", $n); gsub(/`/, "", $n); print $n}' \
    "$here/../../README.md"
}
while IFS='=' read -r name value; do
  name=${name#\#}
  default_text=$(readme_column "$name" 4)
  [[ -n $default_text ]] || fail "$name is not in the README's settings table"
  # Empty, the default (durations are written "1 s" there), or the README's example.
  [[ -z $value || $value == "$default_text" || $default_text == *"${value/%s/ s}"* ||
    $value == "$(readme_column "$name" 5)" ]] ||
    fail "$name shows $value; the README's default is: $default_text"
done < <(grep -E '^#[A-Z0-9_]+=' "$default" | grep -Ev '^#VESK_RSU_(NR|TYPE)=')
# Nothing but comments and blank lines: a package default in the operator's file would make every
# later change of it a dpkg question at upgrade.
set_lines=$(grep -Ev '^[[:space:]]*(#|$)' "$default" || true)
[[ -z $set_lines ]] || fail "the environment file sets values: $set_lines"

# Stripped, with its symbols in the -dbgsym package under the binary's build ID.
for program in position position-check; do
  grep -q ', stripped' <<<"$(file "$root/usr/bin/$program")" || fail "/usr/bin/$program is not stripped"
done
ddebs=("$(dirname "$deb")"/*.ddeb)
[[ -f ${ddebs[0]} ]] || fail "no -dbgsym package"
[[ $(dpkg-deb -f "${ddebs[0]}" Package) == position-dbgsym ]] || fail "the symbols package is not position-dbgsym"
build_id=$(readelf -n "$root/usr/bin/position" | sed -n 's/.*Build ID: //p')
dpkg-deb -x "${ddebs[0]}" "$scratch/dbgsym"
symbols=$scratch/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
[[ -s $symbols ]] || fail "no symbols for build ID $build_id"
grep -q ' \.symtab' <<<"$(readelf -S "$symbols" 2>/dev/null)" || fail "the symbols file has no symbol table"

# The manual page renders, with the sections an operator looks for.
man_text=$(MANWIDTH=100 man -l "$root/usr/share/man/man8/position.8.gz" 2>/dev/null)
for section in NAME SYNOPSIS ENVIRONMENT FILES 'EXIT STATUS' SIGNALS 'PACKAGE DEFAULTS'; do
  grep -qx "$section" <<<"$man_text" || fail "the manual page has no $section section"
done
# Every setting of the README's table is described there.
for name in $(awk -F'|' '$2 ~ /^ `[A-Z0-9_]+`/ {gsub(/[ `]/, "", $2); print $2}' "$here/../../README.md" | tr '/,' '  '); do
  grep -q "$name" <<<"$man_text" || fail "the manual page does not describe $name"
done
# position-check(8) is among the pages to see.
sed -n '/^SEE ALSO$/,$p' <<<"$man_text" | grep -q 'position-check(8)' ||
  fail "the manual page does not refer to position-check(8)"
# The newest changelog entry is this package's version.
[[ $(zcat "$root/usr/share/doc/position/changelog.gz" | head -1) == "position ($version) "* ]] ||
  fail "the changelog's newest entry is not $version"

unit=$root/lib/systemd/system/position.service
grep -qx 'Type=notify' "$unit" || fail "unit is not Type=notify"
grep -q '^WatchdogSec=' "$unit" || fail "unit has no watchdog"
# A bad setting (status 1 or 2) is not restarted; the temporary spool files are made on the spool
# directory's own mount.
grep -qx 'RestartPreventExitStatus=1 2' "$unit" || fail "unit restarts after a configuration error"
grep -qx 'Environment=TMPDIR=/var/lib/check_mk_agent/spool' "$unit" || fail "unit does not set TMPDIR"
# One descriptor limit, soft = hard: the service raises its soft limit to the hard one at start.
grep -qE '^LimitNOFILE=[0-9]+$' "$unit" || fail "unit does not state one figure for LimitNOFILE"
grep -qx 'Documentation=man:position(8) man:position-check(8) .*' "$unit" ||
  fail "the unit's Documentation= does not name the manual pages first"
# The package's defaults are the unit's, and the environment file comes after them, so that a value
# there overrides them. LOG_JSON=true differs from the service's default, so the README says so.
[[ $(grep -x -e 'Environment=LOG_JSON=true' -e 'EnvironmentFile=/etc/default/position' "$unit") == \
  $'Environment=LOG_JSON=true\nEnvironmentFile=/etc/default/position' ]] ||
  fail "the unit does not set LOG_JSON=true before its EnvironmentFile="
grep -q 'sets `LOG_JSON=true` (`Environment=`)' "$here/../../README.md" ||
  fail "the unit sets LOG_JSON=true but the README does not say so"
# The identity condition, run by /bin/sh as systemd runs it (continuation lines joined, "$$" as
# "$"): a start goes on only with both variables set and not blank (the service's own rule), and a
# skipped start says why in one line.
condition=$(sed -n '/^ExecCondition=/,/[^\\]$/p' "$unit" | sed 's/\\$/ /' | tr -d '\n')
condition=${condition#ExecCondition=/bin/sh -c \'}
condition=${condition%\'}
condition=${condition//\$\$/\$}
skipped_line='VESK_RSU_NR and VESK_RSU_TYPE are not set in /etc/default/position: not started'
# The cases: NR|TYPE|start or skip, "-" for unset, "_" for a space.
while IFS='|' read -r nr type expected; do
  vars=()
  [[ $nr == - ]] || vars+=("VESK_RSU_NR=${nr//_/ }")
  [[ $type == - ]] || vars+=("VESK_RSU_TYPE=${type//_/ }")
  status=0
  said=$(env -i "${vars[@]}" /bin/sh -c "$condition" 2>&1) || status=$?
  if [[ $expected == start ]]; then
    [[ $status == 0 && -z $said ]] ||
      fail "condition with ${vars[*]}: status $status, '$said'; expected a start"
  else
    [[ $status == 1 && $said == "<5>$skipped_line" ]] ||
      fail "condition with ${vars[*]}: status $status, '$said'; expected a skip"
  fi
done <<'CASES'
4711|FLIRT3|start
_4711_|FLIRT3|start
-|-|skip
4711|-|skip
-|FLIRT3|skip
|FLIRT3|skip
___|FLIRT3|skip
4711||skip
4711|__|skip
CASES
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
if command -v lintian >/dev/null; then
  # Errors and warnings (lintian's default display); the one override is in the package.
  lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [[ -z $lintian_out ]] || fail "lintian: $lintian_out"
  echo "lintian: nothing to report"
else
  fail "lintian is not installed (scripts/install-deps.sh)"
fi
echo "PASS"
