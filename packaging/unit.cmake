# The systemd unit, one text for both its uses: packaging/
# KarrowinDataManager.service.in with the packaged binary and store filled in
# is the unit the package installs (build/packaging/KarrowinDataManager.service)
# and, built into the service (service/unit_text.h, generated), the one
# --install writes with ExecStart naming its own binary.

# The store the unit lets the service write (ReadWritePaths) and the
# packaged settings name as DatastoreDir.
set(KARROWIN_PACKAGE_STORE /srv/karrowin)
set(KARROWIN_PACKAGED_BINARY /usr/sbin/NetworkDataService)
set(KARROWIN_UNIT_FILE ${CMAKE_BINARY_DIR}/packaging/KarrowinDataManager.service)
configure_file(packaging/KarrowinDataManager.service.in ${KARROWIN_UNIT_FILE} @ONLY)
file(READ ${KARROWIN_UNIT_FILE} KARROWIN_UNIT_TEXT)
set(KARROWIN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(service/unit_text.h.in ${KARROWIN_GENERATED_DIR}/service/unit_text.h @ONLY)
