# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (cmake --install), which the Debian package in debian/ uses too.
#
# Layout under the prefix:
#   bin/torvek-cli                       the command-line companion
#   bin/torvek -> ../libexec/torvek/torvek
#   libexec/torvek/torvek                the window program
#   libexec/torvek/torvek-judge          the judge of results, which both programs start
#   libexec/torvek/sample.TLex -> ../../share/torvek/sample.TLex
#   share/torvek/sample.TLex             the public sample lexicon
#   share/applications, share/metainfo, share/mime/packages, share/icons/hicolor, share/man/man1,
#   share/bash-completion/completions
# The window's open dialogs start in the directory of the program's resolved executable, so a new
# user finds the sample lexicon in the first dialog without a data file in bin/.
include(GNUInstallDirs)

set(TORVEK_APP_ID org.torvek.torvek)
set(TORVEK_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/torvek)
set(TORVEK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/torvek)

install(TARGETS torvek-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The judge of results, which both programs start: beside the window program, and found by
# torvek-cli in libexec/torvek beside its bin/.
install(TARGETS torvek-judge RUNTIME DESTINATION ${TORVEK_PRIVATE_DIR})
install(FILES ${TORVEK_PROGRAM_DIR}/sample.TLex DESTINATION ${TORVEK_DATA_DIR})

# Man pages go in plain: the Debian package compresses them (dh_compress), and man reads them
# either way after cmake --install.
install(FILES ${PROJECT_SOURCE_DIR}/data/torvek-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion when it is first completed, under
# /usr/share and under XDG_DATA_HOME (~/.local/share) alike.
install(FILES ${PROJECT_SOURCE_DIR}/data/bash-completion/torvek-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(TORVEK_GUI)
  install(TARGETS torvek RUNTIME DESTINATION ${TORVEK_PRIVATE_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/torvek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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

