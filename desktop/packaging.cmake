# The Debian package, made by CPack: cmake --build <build> --target package.
# Included from the top folder, where CPack has to be set up.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${QUORVANE_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR Velmont)
set(CPACK_PACKAGE_CONTACT "Velmont <packages@velmont.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch processor for scanned photographs")
# Lines of at most 80 characters, as the package's long description keeps them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quorvane crops, straightens, adjusts and retouches scanned photographs in"
  "batches and exports each result as an image file of its own. It finds"
  "photos on light and dark scanner beds, documents and slides, straightens"
  "tilted prints, corrects tone and colour and removes dust spots; every"
  "command works on a working copy, never on the source file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders the install makes get the modes a package expects, whatever the
# builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
  execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
    OUTPUT_VARIABLE QUORVANE_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(QUORVANE_PACKAGE_ARCHITECTURE all)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVANE_PACKAGE_ARCHITECTURE})
# Debian's own name of a package file; the package check reads it here.
set(CPACK_DEBIAN_FILE_NAME
  "quorvane_${QUORVANE_PACKAGE_VERSION}_${QUORVANE_PACKAGE_ARCHITECTURE}.deb")
set(QUORVANE_PACKAGE_FILE ${PROJECT_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.velmont.example/)
# The libraries the program links, found by dpkg-shlibdeps, and what it
# loads while it runs: the image-format plugins of Qt (TIFF among them) and
# the metadata processor.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt5-image-formats-plugins, libfreeimage3")

include(CPack)
