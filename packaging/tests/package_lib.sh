# Shared by the package tests: build_package BINARY_DIR OUT_DIR builds the Debian package from the
# build tree with CPack and prints the path of the one .deb.
build_package() {
  local binary_dir=$1 out=$2
  mkdir -p "$out"
  if ! cpack -G DEB --config "$binary_dir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    return 1
  fi
  local debs=("$out"/*.deb)
  if [[ ${#debs[@]} != 1 || ! -f ${debs[0]} ]]; then
    echo "FAIL: expected one .deb, got: ${debs[*]}" >&2
    return 1
  fi
  echo "${debs[0]}"
}
