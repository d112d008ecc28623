# The Debian package, made from the build tree with `cpack -G DEB` (run in
# build/): the service binary, its systemd unit, the example settings and
# store, the README, the copyright file, the changelog and the man page. The maintainer scripts in packaging/debian/ create
# the service user and the first settings file.

set(KARROWIN_PACKAGE karrowin-data-manager)
set(KARROWIN_PACKAGE_MAINTAINER "Karrowin 4 Data Manager maintainers <maintainers@karrowin.example>"
  CACHE STRING "Maintainer field of the Debian package")

# The unit's ExecStart names /usr/sbin/NetworkDataService (packaging/unit.cmake).
install(TARGETS NetworkDataService RUNTIME DESTINATION sbin)
install(FILES ${KARROWIN_UNIT_FILE} DESTINATION /lib/systemd/system)

# The settings template with the packaged store filled in. postinst copies
# it from /usr/share/karrowin-data-manager, since /usr/share/doc may be left
# out of an installation; the copy in doc/examples is for people to read.
function(karrowin_packaged_settings out)
  set(STORE ${KARROWIN_PACKAGE_STORE})
  configure_file(examples/data_service.ini ${out} @ONLY)
endfunction()
set(packaged_settings ${CMAKE_BINARY_DIR}/packaging/data_service.ini)
karrowin_packaged_settings(${packaged_settings})
install(FILES ${packaged_settings} DESTINATION share/${KARROWIN_PACKAGE})
install(FILES ${packaged_settings} DESTINATION share/doc/${KARROWIN_PACKAGE}/examples)
install(FILES README.md packaging/debian/copyright DESTINATION share/doc/${KARROWIN_PACKAGE})
# The example store the README's first notification copies from: outside
# /usr/share/doc, which minimal installations leave out.
install(DIRECTORY examples/store DESTINATION share/${KARROWIN_PACKAGE}/examples
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Debian keeps changelogs compressed, without a time stamp in the gzip header.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
  DEPENDS packaging/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION share/doc/${KARROWIN_PACKAGE})

# Debian keeps manual pages compressed.
set(man_page ${CMAKE_BINARY_DIR}/packaging/NetworkDataService.8.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/NetworkDataService.8 > ${man_page}
  DEPENDS packaging/NetworkDataService.8 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION share/man/man8)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KARROWIN_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Karrowin 4 Data Manager: network data service")
set(CPACK_PACKAGE_DESCRIPTION
  "The unattended network data service of the Karrowin 4 field-data management
product. Each poll cycle it drains a POP3 mailbox of field and lab reports,
downloads FTP upload folders into a shared data store, keeps the store's
history files, raises sampling and non-compliance events from the schedule
files other programs drop into the store, and delivers due events by e-mail,
SMS or internal message files.

The package installs the service and its systemd unit KarrowinDataManager,
creates the system user karrowin and a first settings file; the service is
not enabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KARROWIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from dpkg-shlibdeps; postinst needs adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
