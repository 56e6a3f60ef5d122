# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so std::thread
# works) against the libraries scripts/windows-deps builds, and runs the programs under Wine:
#   cmake -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DQUORVANE_WINDOWS_DEPS_PREFIX="$(scripts/windows-deps | tail -n 1)" \
#         -DQUORVANE_WINDOWS_WX_PREFIX="$(scripts/windows-deps wx | tail -n 1)"
# Without the wxWidgets prefix the window is not built (add gui to QUORVANE_SKIP_LAYERS and
# QUORVANE_SKIP_TESTS).
# Programs are linked fully static (libgcc, libstdc++ and winpthreads included), so an .exe
# needs no DLL beyond the system's.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW_TRIPLET}-windres)

set(QUORVANE_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "Prefix of the Windows libraries (the last line scripts/windows-deps prints)")
# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_DEPS_PREFIX)
if(NOT QUORVANE_WINDOWS_DEPS_PREFIX OR NOT IS_DIRECTORY "${QUORVANE_WINDOWS_DEPS_PREFIX}/lib")
  message(FATAL_ERROR
    "QUORVANE_WINDOWS_DEPS_PREFIX ('${QUORVANE_WINDOWS_DEPS_PREFIX}') is not a prefix of the "
    "Windows libraries: pass -DQUORVANE_WINDOWS_DEPS_PREFIX=\"$(scripts/windows-deps)\"")
endif()

set(QUORVANE_WINDOWS_WX_PREFIX "" CACHE PATH
    "Prefix of wxWidgets for Windows (the last line scripts/windows-deps wx prints)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_WX_PREFIX)
if(QUORVANE_WINDOWS_WX_PREFIX)
  if(NOT EXISTS "${QUORVANE_WINDOWS_WX_PREFIX}/bin/wx-config")
    message(FATAL_ERROR
      "QUORVANE_WINDOWS_WX_PREFIX ('${QUORVANE_WINDOWS_WX_PREFIX}') holds no bin/wx-config: pass "
      "-DQUORVANE_WINDOWS_WX_PREFIX=\"$(scripts/windows-deps wx | tail -n 1)\"")
  endif()
  # FindwxWidgets asks this wx-config for the flags and libraries of the static MSW build.
  set(wxWidgets_CONFIG_EXECUTABLE "${QUORVANE_WINDOWS_WX_PREFIX}/bin/wx-config" CACHE FILEPATH
      "wx-config of wxWidgets for Windows" FORCE)
endif()

# Libraries, headers and packages come from the prefixes and the MinGW sysroot only, never from
# the host; programs (pkg-config, wine) from the host.
set(CMAKE_FIND_ROOT_PATH "${QUORVANE_WINDOWS_DEPS_PREFIX}" ${QUORVANE_WINDOWS_WX_PREFIX}
    /usr/${QUORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config reads the prefix's .pc files and no others: PKG_CONFIG_LIBDIR replaces
# its default search path, and a PKG_CONFIG_PATH from the environment would add the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORVANE_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${QUORVANE_WINDOWS_DEPS_PREFIX}/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# -static takes winpthreads' static archive too; the other two say it for the compiler's own
# runtime even where a shared one would be preferred.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the tests and whatever else the build runs. Debian's /usr/bin/wine is a wrapper
# that looks for the 32-bit loader first and warns when it is missing; the 64-bit loader is
# what a 64-bit program needs, so it is preferred.
find_program(QUORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine
             DOC "The Wine loader that runs the Windows programs")
# Wine keeps its state (registry, C: drive) in a prefix of its own, made on first use; by
# default beside the libraries' prefixes in the cache folder, so a fresh machine makes it once.
get_filename_component(_quorvane_deps_prefix "${QUORVANE_WINDOWS_DEPS_PREFIX}" ABSOLUTE)
get_filename_component(_quorvane_deps_cache "${_quorvane_deps_prefix}" DIRECTORY)
set(QUORVANE_WINEPREFIX "${_quorvane_deps_cache}/wineprefix" CACHE PATH
    "The Wine prefix the Windows programs run in")
set(QUORVANE_WINEDEBUG "-all" CACHE STRING
    "WINEDEBUG for the Windows programs (-all keeps Wine's own messages out of their output)")

get_property(_quorvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT QUORVANE_WINE)
  message(WARNING "No Wine found (Debian: apt-get install wine64): the Windows programs build, "
                  "but the tests cannot run")
elseif(NOT _quorvane_in_try_compile)
  get_filename_component(_quorvane_wine_dir "${QUORVANE_WINE}" DIRECTORY)
  find_program(QUORVANE_WINESERVER NAMES wineserver64 wineserver HINTS "${_quorvane_wine_dir}"
               DOC "The Wine server of that loader")
  # The programs run through a script that sets Wine's environment and, before the first
  # program, starts Wine's session on its own. Wine's background processes (services.exe,
  # explorer.exe, ...) start with the first program of a session and keep its standard output
  # and error open until the session ends, seconds after that program; ctest and the tests'
  # discovery read those to their end and would wait for them after every test. Started here
  # with nothing to inherit, the session lasts 30 seconds past its last program, and the lock
  # keeps programs started at once from starting a session (or making the prefix) each.
  # Without arguments the script only makes sure that the prefix and the session are up.
  # Wine starts a session's desktop process on the display of the session's first program
  # that shows a window; a test on a display therefore ends the session before and after it.
  set(QUORVANE_WINE_RUNNER "${CMAKE_BINARY_DIR}/quorvane-wine" CACHE INTERNAL "")
  file(CONFIGURE OUTPUT "${QUORVANE_WINE_RUNNER}" @ONLY CONTENT [=[#!/bin/sh
# Runs a Windows program of this build under Wine; written by cmake/mingw-w64.cmake.
export WINEPREFIX='@QUORVANE_WINEPREFIX@'
export WINEDEBUG='@QUORVANE_WINEDEBUG@'
# No offer to install Mono or Gecko when the prefix is made.
export WINEDLLOVERRIDES='mscoree,mshtml='
wine='@QUORVANE_WINE@'
wineserver='@QUORVANE_WINESERVER@'
# --display runs in a prefix of its own (made on first use), for programs that show windows on
# a display: their session is ended before and after them, and ending it there never cuts
# short the programs that other tests or another build tree run meanwhile in the main prefix.
if [ "${1:-}" = --display ]; then
  WINEPREFIX="$WINEPREFIX-display"
  shift
fi
# --end-session ends Wine's session of the prefix now (its programs killed) and waits for it:
# for a test that needs a session of its own, such as one on a display.
if [ "${1:-}" = --end-session ]; then
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
  exit 0
fi
# Makes sure that the prefix exists and that Wine's session is up (see above).
session_up() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # A new prefix: made by a session that is let end before the one below starts.
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      "$wineserver" -w 9>&-
    fi
    if "$wineserver" -p30 </dev/null >/dev/null 2>&1 9>&-; then
      "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>"$WINEPREFIX.lock"
}
session_up
[ $# -gt 0 ] || exit 0
# Now and then, with several programs starting at once, Wine ends at once without having run
# the program: a failure within 40 ms, with no output at all. No program runs under Wine that
# fast (starting one takes more than 150 ms here), so a failure within 100 ms is such a start.
# It is written down in the prefix's restarts file (never in the program's own output, which
# tests compare) and tried again after a pause that grows, with the session made sure of
# again, three times at most.
attempt=1
while :; do
  start=$(date +%s%N)
  "$wine" "$@"
  status=$?
  [ "$status" -ne 0 ] && [ "$attempt" -le 3 ] &&
    [ $(($(date +%s%N) - start)) -lt 100000000 ] || exit "$status"
  echo "$(date -u '+%F %T') status $status, attempt $attempt: $*" >>"$WINEPREFIX.restarts"
  sleep "0.$((attempt * 3))"
  session_up
  attempt=$((attempt + 1))
done
]=])
  file(CHMOD "${QUORVANE_WINE_RUNNER}"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)

  # Making the prefix takes Wine some seconds; done here, once, not by the first tests.
  if(NOT EXISTS "${QUORVANE_WINEPREFIX}/system.reg")
    message(STATUS "Making the Wine prefix ${QUORVANE_WINEPREFIX}")
    file(MAKE_DIRECTORY "${_quorvane_deps_cache}")
    execute_process(COMMAND "${QUORVANE_WINE_RUNNER}" RESULT_VARIABLE _quorvane_wineboot)
    if(NOT EXISTS "${QUORVANE_WINEPREFIX}/system.reg")
      message(WARNING "Wine could not make its prefix ${QUORVANE_WINEPREFIX} "
                      "(${_quorvane_wineboot}); the Windows programs may not run")
    endif()
  endif()
endif()
if(QUORVANE_WINE_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QUORVANE_WINE_RUNNER}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINE_RUNNER)
