# Installing, where GNUInstallDirs and Debian put each piece: the two programs and the wake
# helper; the renderer modules with the icon they show, in the programs' private library folder;
# the systemd user unit and the desktop entry, written with the installed programs' paths; the
# icon theme's copies; a man page for each program made from its --help by help2man; the bash
# completion.
# CPack makes a Debian package of the same (script/package).
set(MORROWSET_INSTALLED_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(MORROWSET_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
set(MORROWSET_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/morrowset)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS morrowset morrowset-device RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The wake helper is no command for people: the service finds it in ../libexec/morrowset/ from
# its own folder. The package gives it cap_wake_alarm at installation (its postinst).
set(MORROWSET_WAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/morrowset)
install(TARGETS morrowset-wake RUNTIME DESTINATION ${MORROWSET_WAKE_INSTALL_DIR})
set(MORROWSET_WAKE_HELPER ${CMAKE_INSTALL_PREFIX}/${MORROWSET_WAKE_INSTALL_DIR}/morrowset-wake)
foreach(module morrowset-ui-qt morrowset-ui-terminal)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${MORROWSET_MODULE_INSTALL_DIR})
  endif()
endforeach()
install(DIRECTORY ${MORROWSET_MODULE_BUILD_DIR}/icons DESTINATION ${MORROWSET_MODULE_INSTALL_DIR})

configure_file(${packaging}/morrowset-device.service.in ${generated}/morrowset-device.service @ONLY)
configure_file(${packaging}/morrowset.desktop.in ${generated}/morrowset.desktop @ONLY)
install(FILES ${generated}/morrowset-device.service DESTINATION lib/systemd/user)
install(FILES ${generated}/morrowset.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/morrowset.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128)
  install(FILES ${MORROWSET_MODULE_BUILD_DIR}/icons/morrowset-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME morrowset.png)
endforeach()
install(FILES ${packaging}/morrowset-device.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME morrowset-device)

# The package's own documents: Debian looks for these two in every package.
find_program(MORROWSET_GZIP gzip REQUIRED)
configure_file(${packaging}/debian/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND ${MORROWSET_GZIP} -9nc ${generated}/changelog > ${generated}/changelog.gz
  DEPENDS ${generated}/changelog VERBATIM)
add_custom_target(morrowset_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${packaging}/debian/copyright ${generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages: help2man reads each program's --help and adds the written sections.
find_program(MORROWSET_HELP2MAN help2man)
if(MORROWSET_HELP2MAN)
  set(man_pages)
  foreach(program morrowset morrowset-device)
    set(include ${generated}/${program}.h2m)
    configure_file(${packaging}/man/${program}.h2m ${include} @ONLY)
    set(page ${generated}/man/${program}.1)
    set(help_option --help)
    if(program STREQUAL "morrowset-device")
      set(help_option --help-all)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
      COMMAND ${MORROWSET_HELP2MAN} --no-info --section=1 --help-option=${help_option}
        --include=${include} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${MORROWSET_GZIP} -9nf ${page}
      DEPENDS ${program} ${include} VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(morrowset_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man is missing: no man pages (script/bootstrap installs it)")
endif()

# The Debian package: its runtime dependencies are what dpkg-shlibdeps finds the files need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morrowset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Morrowset developers <morrowset@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start a program at a fixed time of day on chosen weekdays")
# CPack puts the summary first; this is the long description below it, in lines under 80.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Morrowset keeps a list of entries, each a command, a set of weekdays, a time\n"
  "of day and power options, as timed notifications of its device's notification\n"
  "service, which starts each one at its time. Its editor is one dialog: a window\n"
  "on a desktop, or drawn in the terminal where there is no display.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, for the postinst; without it the package still works, without waking the machine.
# libsystemd0 is loaded, not linked, when host power first speaks to logind, so shlibdeps cannot
# see it; without it host power works as on a machine without logind.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, libsystemd0")
configure_file(${packaging}/debian/postinst.in ${generated}/debian/postinst @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${generated}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
