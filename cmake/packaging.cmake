# Debian packages (`make package`): "scribbix", the desktop app, and
# "scribbix-sync", the sync service with the web export it serves. Each
# package holds only its own install component; dpkg-shlibdeps works out the
# libraries they need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scribbix)
set(CPACK_PACKAGE_VENDOR "The scribbix developers")
set(CPACK_PACKAGE_CONTACT "The scribbix developers <packages@scribbix.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app sync)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://scribbix.invalid/")

set(CPACK_DEBIAN_APP_PACKAGE_NAME scribbix)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_APP_DESCRIPTION
    "scribbix desktop app: a scratch buffer that syncs\nNotes open in one keystroke, sort by recency, and never ask to be filed anywhere. Text notes, drawings and to-do lists in shared workspaces, edited live with others, offline too.")

set(CPACK_DEBIAN_SYNC_PACKAGE_NAME scribbix-sync)
set(CPACK_DEBIAN_SYNC_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SYNC_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SYNC_DESCRIPTION
    "scribbix sync service, with the web app it serves\nThe service every scribbix client talks to: workspaces, members, live note editing and published notes. Runs as the systemd unit scribbix-sync; its settings are in /etc/default/scribbix-sync.")
set(pkg ${PROJECT_SOURCE_DIR}/service/packaging)
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_EXTRA "${pkg}/conffiles;${pkg}/postinst;${pkg}/prerm;${pkg}/postrm")

include(CPack)
