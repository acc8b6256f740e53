# Installing, where GNUInstallDirs and Debian put each piece: the two programs and the wake
# helper; the renderer modules with the icon they show, in the programs' private library folder;
# the systemd user unit and the desktop entry, written with the installed programs' paths; the
# icon theme's copies; a man page and the completions for bash, zsh and fish of each program; the service's XDG autostart entry. debian/ packages the same (script/package).
set(MORROWSET_INSTALLED_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(MORROWSET_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
set(MORROWSET_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/morrowset)
set(MORROWSET_AUTOSTART_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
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

# Man pages, written with the installed paths.
foreach(program morrowset morrowset-device)
  configure_file(${packaging}/man/${program}.1.in ${generated}/man/${program}.1 @ONLY)
  install(FILES ${generated}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Shell completions of both programs, where each shell's Debian package looks.
foreach(program morrowset morrowset-device)
  install(FILES ${packaging}/completion/${program}.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  install(FILES ${packaging}/completion/${program}.zsh
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _${program})
  install(FILES ${packaging}/completion/${program}.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()

# The service's XDG autostart entry, for sessions without a systemd user manager: under systemd
# the unit starts it, and the entry says to be skipped there.
install(FILES ${packaging}/morrowset-device.desktop DESTINATION ${MORROWSET_AUTOSTART_DIR})
