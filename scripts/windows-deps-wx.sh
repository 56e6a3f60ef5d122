# The recipe of wxWidgets for the Windows window, read by scripts/windows-deps wx: a static
# MSW build of the base and core libraries with only the features the window and its tests
# use, configured from Debian's source package (which leaves out the bundled image and
# compression libraries: none is needed, the window's icon is a resource of the program).
# Its content is part of the prefix's key.
# shellcheck disable=SC2154

# Everything off, then what the window uses: its controls (pickers, gauge, rich text view,
# check boxes, button), message boxes and the folder dialog, drag and drop of files (OLE), icon
# bundles from resources and .ico files, the event loop with threads, and what those need.
wx_features=(
  --disable-all-features --enable-gui --enable-unicode --enable-threads --enable-exceptions
  --enable-log --enable-datetime --enable-file --enable-ffile --enable-filesystem
  --enable-stdpaths --enable-textfile --enable-textbuf --enable-timer --enable-stopwatch
  --enable-longlong --enable-dynlib --enable-dynamicloader --enable-streams --enable-intl
  --enable-xlocale --enable-regkey --enable-config --enable-cmdline --enable-variant --enable-any
  --enable-sysoptions --enable-fontmap --enable-fontenum --enable-base64 --enable-geometry
  --enable-ole --enable-dataobj --enable-dnd --enable-clipboard --enable-controls --enable-button
  --enable-checkbox --enable-datepick --enable-timepick --enable-dirpicker --enable-filepicker
  --enable-gauge --enable-textctrl --enable-stattext --enable-statline --enable-statbox
  --enable-statbmp --enable-bmpbutton --enable-spinbtn --enable-msgdlg --enable-dirdlg
  --enable-filedlg --enable-commondlg --enable-display --enable-image --enable-ico_cur
  --enable-uxtheme --enable-wxdib --enable-imaglist --enable-mousewheel --enable-accel
  --enable-menus --enable-menubar --enable-tooltips --enable-validators --enable-treectrl
  --enable-choice --enable-radiobtn --enable-comboctrl --enable-calendar --enable-combobox
  --enable-spinctrl --enable-listbox
  --enable-popupwin --enable-caret --enable-dccache --enable-ownerdrawn --enable-palette
  --enable-graphics_ctx --enable-uiactionsim --enable-markup --enable-artstd --enable-hotkey
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat
  --without-regex --without-liblzma --without-nanosvg --without-opengl --without-libmspack
  --without-libcurl
)

build_recipe() {
  local src=$scratch/src/wxwidgets3.2 build=$scratch/build/wxwidgets3.2
  mkdir -p "$build"
  say "building wxwidgets3.2 (the longest part: some minutes per core)"
  # The scratch folder's name is kept out of the objects.
  (cd "$build" && step configure-wxwidgets "$src/configure" \
     --host="$triplet" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
     --with-msw --disable-shared --disable-tests --disable-sys-libs --prefix="$stage" \
     CC="$cc" CXX="$cxx" \
     CFLAGS="-O2 -ffile-prefix-map=$scratch/src/=" CXXFLAGS="-O2 -ffile-prefix-map=$scratch/src/=" \
     "${wx_features[@]}")
  step build-wxwidgets make -C "$build" -j "$jobs"
  step install-wxwidgets make -C "$build" install
  # bin/wx-config is a link to the configuration's script, named by the staging folder's path;
  # relative, it stays right when the folder is renamed.
  local config
  config=$(readlink "$stage/bin/wx-config")
  ln -sfn "../lib/wx/config/${config##*/}" "$stage/bin/wx-config"
  # wxWidgets' translations of its own texts, which the window does not load; the headers,
  # the libraries and wx-config are what the build needs.
  rm -rf "$stage/share/locale"
}

check_recipe() {
  local config=$stage/bin/wx-config
  [ -x "$config" ] || die "the build installed no wx-config"
  "$config" --selected-config | grep -q 'msw-unicode-static-3\.2' ||
    die "wx-config selects $("$config" --selected-config), not the static MSW build"
  # wx-config names the final prefix already; the files are still in the staging folder.
  local lib
  for lib in $("$config" --libs core,base | tr ' ' '\n' | sed -n 's|^\(/.*\.a\)$|\1|p'); do
    lib=$stage${lib#"$prefix"}
    [ -f "$lib" ] || die "wx-config names a missing library: $lib"
  done
  [ -f "$stage/include/wx-3.2/wx/msw/wx.rc" ] || die "the build installed no wx/msw/wx.rc"
}
