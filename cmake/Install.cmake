# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (cmake --install) and the Debian package (cpack -G DEB from the build directory).
#
# Layout under the prefix:
#   bin/torvek-cli                       the command-line companion
#   bin/torvek -> ../libexec/torvek/torvek
#   libexec/torvek/torvek                the window program
#   libexec/torvek/sample.TLex -> ../../share/torvek/sample.TLex
#   share/torvek/sample.TLex             the public sample lexicon
#   share/applications, share/metainfo, share/mime/packages, share/icons/hicolor, share/man/man1
# The window's open dialogs start in the directory of the program's resolved executable, so a new
# user finds the sample lexicon in the first dialog without a data file in bin/.
include(GNUInstallDirs)

set(TORVEK_APP_ID org.torvek.Torvek)
set(TORVEK_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/torvek)
set(TORVEK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/torvek)

install(TARGETS torvek-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TORVEK_PROGRAM_DIR}/sample.TLex DESTINATION ${TORVEK_DATA_DIR})

# Man pages are installed compressed, as the distribution expects; -n keeps the archive free of
# a time stamp so that builds agree.
set(man_pages torvek-cli)
if(TORVEK_GUI)
  list(APPEND man_pages torvek)
endif()
foreach(page IN LISTS man_pages)
  set(source ${PROJECT_SOURCE_DIR}/data/${page}.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TORVEK_GUI)
  install(TARGETS torvek RUNTIME DESTINATION ${TORVEK_PRIVATE_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/${TORVEK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${TORVEK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon at every size the icon theme has a directory for; the 20 and 40 pixel pictures of
  # the window icon have none, so an icon there would never be looked up.
  foreach(size 16 24 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/src/EngineCode/pictures/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME torvek.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/data/pictures/icon.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME torvek.svg)

  # Our file types, each with its icon under the name that the type gives by default. The MIME
  # database is rebuilt from share/mime/packages by the package manager's trigger, or by hand
  # (update-mime-database) after cmake --install.
  install(FILES ${PROJECT_SOURCE_DIR}/data/${TORVEK_APP_ID}.mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${TORVEK_APP_ID}.xml)
  foreach(kind lexicon encrypted)
    install(FILES ${PROJECT_SOURCE_DIR}/data/pictures/mime-${kind}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
            RENAME application-x-torvek-${kind}.svg)
  endforeach()

  # Relative links, computed at install time so that --prefix and DESTDIR both keep them valid.
  install(CODE "
    function(torvek_link link_dir link_name target)
      foreach(dir link_dir target)
        if(NOT IS_ABSOLUTE \"\${\${dir}}\")
          set(\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${dir}}\")
        endif()
      endforeach()
      get_filename_component(target_dir \"\${target}\" DIRECTORY)
      get_filename_component(target_name \"\${target}\" NAME)
      file(RELATIVE_PATH relative \"\${link_dir}\" \"\${target_dir}\")
      set(link \"\$ENV{DESTDIR}\${link_dir}/\${link_name}\")
      message(STATUS \"Installing: \${link} -> \${relative}/\${target_name}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${link_dir}\")
      file(REMOVE \"\${link}\")
      file(CREATE_LINK \"\${relative}/\${target_name}\" \"\${link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
      set(CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_MANIFEST_FILES}\" PARENT_SCOPE)
    endfunction()
    torvek_link(\"${CMAKE_INSTALL_BINDIR}\" torvek \"${TORVEK_PRIVATE_DIR}/torvek\")
    torvek_link(\"${TORVEK_PRIVATE_DIR}\" sample.TLex \"${TORVEK_DATA_DIR}/sample.TLex\")
  ")
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME torvek)
set(CPACK_PACKAGE_VENDOR "The Torvek developers")
set(CPACK_PACKAGE_CONTACT "The Torvek developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file cipher keyed by a mnemonic phrase and a word lexicon")
# Debian shows the description as written, so its lines stay under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Torvek V2 Cipher Engine encrypts or decrypts one file at a time with a key
stream assembled from a mnemonic phrase whose words are looked up in a lexicon,
an SQLite 3 file (.TLex) of key material. It is a GTK+ 2 desktop program with
one window (torvek) and a command-line companion (torvek-cli) that also
describes, checks and creates lexicons.
A public sample lexicon is included for trying the program; it protects
nothing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (GTK+ 2, GLib, libstdc++, libc) come from dpkg-shlibdeps; SQLite
# is loaded at run time, so no tool can see it and it is named here (3.16 brings the
# pragma functions that lexicon check uses).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.16)")
include(CPack)
