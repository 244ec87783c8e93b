# The Debian package (`cpack -G DEB`, run by scripts/package.sh): what goes into
# /usr/share/doc/tagsmith, and the package's control fields. Name, version and architecture come
# from project() and from the build machine; the library dependencies from the binaries.
set(TAGSMITH_MAINTAINER "The Tagsmith developers <maintainers@users.noreply.c-seed-ffc18191.example>")

# Debian keeps a package's changelog compressed beside its copyright file; a package whose version
# has no Debian revision (a native package) names it changelog.gz.
set(TAGSMITH_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tagsmith)
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9 -n -c ${TAGSMITH_CHANGELOG} > changelog.gz
                   DEPENDS ${TAGSMITH_CHANGELOG}
                   COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${TAGSMITH_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tagsmith)
set(CPACK_PACKAGE_VENDOR "The Tagsmith developers")
set(CPACK_PACKAGE_CONTACT "${TAGSMITH_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [=[
Tagsmith prints rows of small text labels that carry serial numbers, from a
catalogue of label designs, on an impact (dot-matrix) printer through its raw
port, or on any printer through CUPS.

A label design has six text lines, the labels across, the label width, the
lines between rows, the print head passes and the printer's control codes. A
# in a line stands for each label's serial number: a run such as A12001 to
A12050, or up to four single serials. The direct path writes to a device or
file, a raw TCP port (socket://HOST:9100) or a raw CUPS queue, in the
printer's code page; the spooled path prints on a CUPS printer or into PDF
with a font for each line, and can print a line as a barcode of the serial
(Code 128, Code 39, QR Code, Data Matrix, EAN-13). A preview shows either
path's pages before anything prints.

The catalogue is an SQLite file for one workstation, or a PostgreSQL database
that several workstations share.

The package holds the editor window (tagsmith), with its desktop menu entry,
and the headless command tagsmith-batch, which prints, previews, lists,
exports, imports and copies designs from scripts.]=])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME tagsmith)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see in the binaries: libpq5 is loaded when a catalogue on a server
# is first named (store/LibPq.h); Liberation draws Courier New, Arial and MS Sans Serif
# (qtprint/Fonts.cpp), and DejaVu is fontconfig's fallback for any other family a design names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, fonts-liberation2, fonts-dejavu-core")
# Printing on a printer of this machine needs the scheduler; a remote CUPS server does not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")

include(CPack)
