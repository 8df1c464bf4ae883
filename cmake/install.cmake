# `cmake --install build --prefix PREFIX` lays the programs out as a
# distribution would ship them:
#   PREFIX/lib/morvane/   mvn, Perdix, their helpers (mvndecode with its codec module, mvnscan), the
#                         modules and image plug-ins and data/: everything finds
#                         the rest beside the program, as in build/bin
#   PREFIX/bin/           morvane and perdix, links to the two programs
#                         (Debian's mvn is Apache Maven)
#   PREFIX/share/         desktop entries, hicolor icons, AppStream metainfo and
#                         the manual page morvane(1)
# tests/install checks the result and runs the installed programs.
set(MORVANE_INSTALL_DIR lib/morvane)

set(MORVANE_INSTALL_PROGRAMS mvn mvndecode mvnscan)
set(MORVANE_INSTALL_MODULES mvnmedia mvndecodecodecs jbiglib dcrawlib imagemagick hdflib)
if(MORVANE_GUI)
  list(APPEND MORVANE_INSTALL_PROGRAMS Perdix)
  list(APPEND MORVANE_INSTALL_MODULES mvntext mvnwindowmodule)
endif()
install(TARGETS ${MORVANE_INSTALL_PROGRAMS} RUNTIME DESTINATION ${MORVANE_INSTALL_DIR})
install(TARGETS ${MORVANE_INSTALL_MODULES} LIBRARY DESTINATION ${MORVANE_INSTALL_DIR})
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/data DESTINATION ${MORVANE_INSTALL_DIR})

# The launchers: relative links, so that a staged install (DESTDIR) moves whole.
function(morvane_install_launcher name target)
  install(CODE "
    set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${name}\")
    message(STATUS \"Installing: \${launcher}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\${launcher}\")
    file(CREATE_LINK \"../${MORVANE_INSTALL_DIR}/${target}\" \"\${launcher}\" SYMBOLIC)")
endfunction()
morvane_install_launcher(morvane mvn)

set(MORVANE_DESKTOP_IDS morvane)
if(MORVANE_GUI)
  morvane_install_launcher(perdix Perdix)
  list(APPEND MORVANE_DESKTOP_IDS morvane-perdix)
endif()
foreach(id ${MORVANE_DESKTOP_IDS})
  install(FILES ${MORVANE_SOURCE_DIR}/data/desktop/${id}.desktop DESTINATION share/applications)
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
install(FILES ${MORVANE_MAN_PAGE} DESTINATION share/man/man1)
