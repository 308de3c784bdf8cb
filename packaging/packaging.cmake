# Debian packages (cmake --build build --target package, or scripts/package):
#   ordalo-server   the headless server, its systemd unit and the template
#                   program folder laid into /var/lib/ordalo on first install;
#   ordalo-console  the Qt console, its menu entry and icon (a headless box
#                   needs no Qt).
# Only targets that exist are installed, so a build without one still packages.

include(GNUInstallDirs)
set(ORDALO_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORDALO_PKG_GEN ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ORDALO_PKG_GEN})

# Debian wants the changelog and man pages compressed, reproducibly (-n).
foreach(f changelog ordalo-server.1 ordalo.1)
  execute_process(COMMAND gzip -9nc ${ORDALO_PKG_DIR}/${f}
                  OUTPUT_FILE ${ORDALO_PKG_GEN}/${f}.gz)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${ORDALO_PKG_DIR}/changelog ${ORDALO_PKG_DIR}/ordalo-server.1 ${ORDALO_PKG_DIR}/ordalo.1)

# --- ordalo-server ---------------------------------------------------------
foreach(t ordalo-server ordalo-libhost)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION bin COMPONENT server)
  endif()
endforeach()
install(FILES ${ORDALO_PKG_DIR}/ordalo-server.service
        DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${ORDALO_PKG_DIR}/template/Config.ini ${ORDALO_PKG_DIR}/template/Rest.ini
        DESTINATION share/ordalo-server/template COMPONENT server)
install(PROGRAMS ${ORDALO_PKG_DIR}/install-program-folder
        DESTINATION lib/ordalo-server COMPONENT server)
install(FILES ${ORDALO_PKG_GEN}/ordalo-server.1.gz DESTINATION share/man/man1 COMPONENT server)
install(FILES ${ORDALO_PKG_DIR}/copyright DESTINATION share/doc/ordalo-server COMPONENT server)
install(FILES ${ORDALO_PKG_GEN}/changelog.gz DESTINATION share/doc/ordalo-server COMPONENT server)

# --- ordalo-console --------------------------------------------------------
if(TARGET ordalo)
  install(TARGETS ordalo RUNTIME DESTINATION bin COMPONENT console)
  install(FILES ${ORDALO_PKG_DIR}/console/ordalo.desktop DESTINATION share/applications COMPONENT console)
  install(FILES ${ORDALO_PKG_DIR}/console/ordalo.svg
          DESTINATION share/icons/hicolor/scalable/apps COMPONENT console)
  install(FILES ${ORDALO_PKG_GEN}/ordalo.1.gz DESTINATION share/man/man1 COMPONENT console)
  install(FILES ${ORDALO_PKG_DIR}/copyright DESTINATION share/doc/ordalo-console COMPONENT console)
  install(FILES ${ORDALO_PKG_GEN}/changelog.gz DESTINATION share/doc/ordalo-console COMPONENT console)
endif()

# --- CPack -----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ordalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ordalo")
set(CPACK_PACKAGE_CONTACT "Ordalo developers <suporte@ordalo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL server console)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the programs actually link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ordalo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The embedded engine is a plugin the client library loads at run time, and
# adduser makes the service's user: neither shows in the linked libraries.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "firebird3.0-server-core, adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "firebird3.0-server, firebird3.0-utils")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${ORDALO_PKG_DIR}/server/postinst;${ORDALO_PKG_DIR}/server/prerm;${ORDALO_PKG_DIR}/server/postrm")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Ordalo restaurant order server (headless)\n\
The local order server of a restaurant: waiters' handhelds, POS terminals\n\
and order pads open orders, send items and close sales over HTTP against the\n\
shop's Firebird database. This package runs it as the systemd service\n\
ordalo-server with the program folder /var/lib/ordalo.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME ordalo-console)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "firebird3.0-server-core, ordalo-server (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
    "Ordalo restaurant order server, operator console\n\
The window of the Ordalo order server: settings, start and stop buttons,\n\
request and error logs and a notification-area icon. It runs the same service\n\
as ordalo-server on the program folder /var/lib/ordalo.")

include(CPack)

# Package checks: a first test makes both packages from this very build (a
# fixture; ctest runs after the build, so cpack alone is enough), the second
# checks them.
add_test(NAME package_build
         COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(package_build PROPERTIES FIXTURES_SETUP deb_packages TIMEOUT 900)
add_test(NAME package
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/check-packages
                 ${CMAKE_BINARY_DIR}/packages ${PROJECT_VERSION} ${ORDALO_TEMPLATE_DB}
                 ${CMAKE_SOURCE_DIR}/db/demo.sql)
set_tests_properties(package PROPERTIES FIXTURES_REQUIRED deb_packages TIMEOUT 600)
