# `cmake --install build --prefix PREFIX` lays the programs out as a
# distribution would ship them:
#   PREFIX/lib/morvane/   mvn, Perdix, their helpers (mvndecode with its codec
#                         module, mvnscan), the modules and image plug-ins:
#                         everything finds the rest beside the program
#   PREFIX/share/morvane/ the read-only data (build/bin/data in the build tree)
#   PREFIX/bin/           morvane and perdix, links to the two programs
#                         (Debian's mvn is Apache Maven)
#   PREFIX/share/         desktop entries, hicolor icons, AppStream metainfo,
#                         the manual pages morvane(1) and perdix(1) and the
#                         copyright file
# Every installed file is built by the default target and by `programs`, and
# listed in install_manifest.txt (the launchers too): `cmake -P
# cmake/uninstall.cmake` removes what it names (under DESTDIR when set), as
# far as install_record.sha256 shows it unchanged, and the folders left empty.
# tests/install checks the result and runs the installed programs.

set(MORVANE_INSTALL_PROGRAMS mvn mvndecode mvnscan)
set(MORVANE_INSTALL_MODULES mvnmedia mvndecodecodecs jbiglib dcrawlib imagemagick hdflib)
if(MORVANE_GUI)
  list(APPEND MORVANE_INSTALL_PROGRAMS Perdix)
  list(APPEND MORVANE_INSTALL_MODULES mvntext mvnwindowmodule)
endif()
install(TARGETS ${MORVANE_INSTALL_PROGRAMS} RUNTIME DESTINATION ${MORVANE_INSTALL_DIR})
install(TARGETS ${MORVANE_INSTALL_MODULES} LIBRARY DESTINATION ${MORVANE_INSTALL_DIR})
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/data/ DESTINATION ${MORVANE_DATA_INSTALL_DIR})

# The launchers: relative links made in the build tree and installed as
# they are (a staged install, DESTDIR, moves whole).
set(MORVANE_LAUNCHERS ${CMAKE_BINARY_DIR}/launchers)
function(morvane_install_launcher name target)
  file(MAKE_DIRECTORY ${MORVANE_LAUNCHERS})
  file(CREATE_LINK ../${MORVANE_INSTALL_DIR}/${target} ${MORVANE_LAUNCHERS}/${name} SYMBOLIC)
  install(PROGRAMS ${MORVANE_LAUNCHERS}/${name} DESTINATION bin)
endfunction()
morvane_install_launcher(morvane mvn)

# The desktop entry of mvn with the MIME types it reads, from the build's
# table (data/desktop/morvane.mimetypes, which the install tests check
# against what src/app/desktoptypes finds the program and its plug-ins read):
# the same entry whatever shared-mime-info the build root holds, each type
# checked against it.
set(MORVANE_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/share/morvane.desktop)
set(MORVANE_MIME_TABLE ${MORVANE_SOURCE_DIR}/data/desktop/morvane.mimetypes)
add_custom_command(OUTPUT ${MORVANE_DESKTOP_ENTRY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share
  COMMAND desktoptypes ${MORVANE_SOURCE_DIR}/data/desktop/morvane.desktop ${MORVANE_MIME_TABLE} ${MORVANE_DESKTOP_ENTRY}
  DEPENDS desktoptypes ${MORVANE_SOURCE_DIR}/data/desktop/morvane.desktop ${MORVANE_MIME_TABLE}
  COMMENT "Writing the desktop entry morvane.desktop with the types the program reads")
add_custom_target(desktopentry ALL DEPENDS ${MORVANE_DESKTOP_ENTRY})
add_dependencies(programs desktopentry manpages)

set(MORVANE_DESKTOP_IDS morvane)
if(MORVANE_GUI)
  morvane_install_launcher(perdix Perdix)
  list(APPEND MORVANE_DESKTOP_IDS morvane-perdix)
endif()
install(FILES ${MORVANE_DESKTOP_ENTRY} DESTINATION share/applications)
if(MORVANE_GUI)
  install(FILES ${MORVANE_SOURCE_DIR}/data/desktop/morvane-perdix.desktop DESTINATION share/applications)
endif()
foreach(id ${MORVANE_DESKTOP_IDS})
  install(FILES ${MORVANE_SOURCE_DIR}/data/appicons/${id}.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${MORVANE_SOURCE_DIR}/data/appicons/${id}-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${id}.png)
  endforeach()
endforeach()
install(FILES ${MORVANE_SOURCE_DIR}/data/metainfo/example.morvane.Morvane.metainfo.xml DESTINATION share/metainfo)
if(MORVANE_GUI)
  install(FILES ${MORVANE_SOURCE_DIR}/data/metainfo/example.morvane.Perdix.metainfo.xml DESTINATION share/metainfo)
endif()
install(FILES ${MORVANE_MAN_PAGES} DESTINATION share/man/man1)
# The licences in Debian's machine-readable form; the GPL's text is the
# system's (/usr/share/common-licenses/GPL-3).
install(FILES ${MORVANE_SOURCE_DIR}/data/copyright DESTINATION share/doc/morvane)

# Last of all, the record the uninstall trusts: the SHA-256 of each file this
# install wrote (a link: where it points), at the path it was written to,
# DESTDIR included, in install_record.sha256 beside install_manifest.txt.
# The record keeps the other installs this build made (another DESTDIR or
# prefix) whose files are still there; this one's paths replace theirs.
install(CODE "set(morvane_record [==[${CMAKE_BINARY_DIR}/install_record.sha256]==])")
install(CODE [==[
  cmake_policy(PUSH)
  cmake_policy(VERSION 3.25)  # the install script sets none
  # A relative DESTDIR is taken from where the install runs, as CMake does.
  set(morvane_root "$ENV{DESTDIR}")
  if(morvane_root)
    file(REAL_PATH "${morvane_root}" morvane_root)
    string(REGEX REPLACE "/$" "" morvane_root "${morvane_root}")
  endif()
  set(morvane_lines)
  set(morvane_paths)
  foreach(morvane_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(morvane_path "${morvane_root}${morvane_file}")
    if(IS_SYMLINK "${morvane_path}")
      file(READ_SYMLINK "${morvane_path}" morvane_link)
      set(morvane_sum "link:${morvane_link}")
    elseif(EXISTS "${morvane_path}")
      file(SHA256 "${morvane_path}" morvane_sum)
    else()
      continue()
    endif()
    list(APPEND morvane_paths "${morvane_path}")
    list(APPEND morvane_lines "${morvane_sum}  ${morvane_path}")
  endforeach()
  if(EXISTS "${morvane_record}")
    file(STRINGS "${morvane_record}" morvane_earlier)
    foreach(morvane_line IN LISTS morvane_earlier)
      string(REGEX REPLACE "^[^ ]+  " "" morvane_path "${morvane_line}")
      if(NOT morvane_path IN_LIST morvane_paths AND (EXISTS "${morvane_path}" OR IS_SYMLINK "${morvane_path}"))
        list(APPEND morvane_lines "${morvane_line}")
      endif()
    endforeach()
  endif()
  list(JOIN morvane_lines "\n" morvane_text)
  file(WRITE "${morvane_record}" "${morvane_text}\n")
  cmake_policy(POP)
]==])
