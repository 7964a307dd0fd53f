# The Debian package, built by CPack from the install rules: cpack -G DEB in a Release build
# folder (scripts/package-test.sh shows how).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME galvora)
set(CPACK_PACKAGE_VENDOR "Galvora Project")
set(CPACK_PACKAGE_CONTACT "Galvora Project <paket@galvora.com.tr>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stock and documents of used-car dealerships")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop client for used-car dealerships over a shared MariaDB database. Each\n\
dealership signs in with its own account and sees only its own vehicles: the\n\
list with search and export, the full vehicle record with pictures and change\n\
history, the sales contract and label with QR code, and the coming insurance,\n\
inspection and other dates. Without a configured server the program starts a\n\
private MariaDB server of its own (the system MariaDB service is installed\n\
with it). The user interface is in Turkish.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the server the local default runs (with its ed25519
# plugin), the fonts of the windows and the documents, Qt's display plugins and its Turkish
# texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "mariadb-server (>= 1:10.11), fonts-dejavu-core, fonts-liberation, qt6-qpa-plugins, qt6-translations-l10n")
include(CPack)
