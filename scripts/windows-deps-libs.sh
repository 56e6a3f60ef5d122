# The recipe of the libraries every Windows program links, read by scripts/windows-deps: it
# builds them from the unpacked sources in $scratch/src into $stage (build_recipe), and checks
# the relocated prefix (check_recipe). Its content is part of the prefix's key.
# Make's and pkg-config's variables are written literally, in single quotes.
# shellcheck disable=SC2016,SC2154

build_recipe() {
  # PCRE2: the 8-bit library with the JIT. Its CMake build leaves the pkg-config file's static
  # flag to the caller, and users of the static library need PCRE2_STATIC to link it.
  say "building pcre2"
  cmake_build pcre2 "$scratch/src/pcre2" \
    -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_STATIC_CFLAG=-DPCRE2_STATIC \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SHOW_REPORT=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
  grep -q '^#define SUPPORT_JIT' "$scratch/build/pcre2/config.h" || die "pcre2 was configured without its JIT"

  # ISA-L: its plain makefile, MinGW flavour, assembled by nasm; only the static library. The
  # headers go where Debian's libisal-dev puts them: isa-l.h at the top, the rest in isa-l/.
  # have_threads only matters to its test programs; given, it skips a probe that fails noisily.
  say "building libisal"
  isal_make=(make -C "$scratch/src/libisal" -f Makefile.unx arch=mingw AS=nasm
             CC="$cc" AR="$triplet-ar" have_threads=n)
  step build-libisal "${isal_make[@]}" -j "$jobs" lib isa-l.h
  isal_headers=$("${isal_make[@]}" -s -f - print-headers <<<'print-headers: ; @echo $(sort $(extern_hdrs))')
  install -d "$stage/include/isa-l" "$stage/lib/pkgconfig"
  install -m 644 "$scratch/src/libisal/bin/isa-l.a" "$stage/lib/libisal.a"
  install -m 644 "$scratch/src/libisal/isa-l.h" "$stage/include/isa-l.h"
  for h in $isal_headers include/test.h include/types.h; do
    install -m 644 "$scratch/src/libisal/$h" "$stage/include/isa-l/"
  done
  isal_version=$("${isal_make[@]}" -s -f - print-version <<<'print-version: ; @echo $(version)')
  sed -e 's|@prefix@|${pcfiledir}/../..|' -e 's|@exec_prefix@|${prefix}|' \
      -e 's|@libdir@|${prefix}/lib|' -e 's|@includedir@|${prefix}/include|' \
      -e "s|@VERSION@|$isal_version|" \
      "$scratch/src/libisal/libisal.pc.in" >"$stage/lib/pkgconfig/libisal.pc"

  # expat: the Debian patches compare XML_DTD with 1, but the CMake build's config header
  # defines it empty; it gets the value 1 as the autotools build gives it.
  say "building expat"
  sed -i -E 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' \
    "$scratch/src/expat/expat/expat_config.h.cmake"
  cmake_build expat "$scratch/src/expat/expat" \
    -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON

  say "building nlohmann-json3"
  cmake_build nlohmann-json3 "$scratch/src/nlohmann-json3" -DJSON_BuildTests=OFF -DJSON_Install=ON

  say "building googletest"
  cmake_build googletest "$scratch/src/googletest" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

check_recipe() {
  # Every pkg-config file must resolve within the prefix, and PCRE2's must carry the static flag.
  mapfile -t pc_names < <(find "$stage" -name '*.pc' -printf '%f\n' | sed 's/\.pc$//' | sort)
  pc_flags=$(PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig:$stage/share/pkgconfig" PKG_CONFIG_PATH='' \
               pkg-config --cflags --libs "${pc_names[@]}") ||
    die "the prefix's pkg-config files do not resolve"
  for flag in $pc_flags; do
    case "$flag" in
      -I* | -L*) [ -d "${flag:2}" ] || die "pkg-config names a missing folder: $flag" ;;
    esac
  done
  PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" pkg-config --cflags libpcre2-8 | grep -q -- '-DPCRE2_STATIC' ||
    die "libpcre2-8.pc lacks -DPCRE2_STATIC"
  for f in lib/libpcre2-8.a lib/libisal.a lib/libexpat.a lib/libgtest.a lib/libgmock.a \
           include/pcre2.h include/isa-l/igzip_lib.h include/expat.h include/nlohmann/json.hpp; do
    [ -f "$stage/$f" ] || die "the build installed no $f"
  done
}
