# Installs the build into a fresh prefix and checks that every file a desktop and the Debian
# package need is there.
# cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DLIBDIR=<library folder> -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${result}")
endif()
foreach(file bin/tagsmith bin/tagsmith-batch share/applications/tagsmith.desktop
             share/icons/hicolor/scalable/apps/tagsmith.svg share/tagsmith/Tagsmith.vbp
             share/tagsmith/LabelsHelp.txt share/metainfo/io.github.tagsmith.Tagsmith.metainfo.xml
             share/man/man1/tagsmith.1.gz share/man/man1/tagsmith-batch.1.gz
             share/doc/tagsmith/copyright share/doc/tagsmith/changelog.gz
             share/bash-completion/completions/tagsmith-batch
             ${LIBDIR}/tagsmith/tagsmith-system-printer.so)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/tagsmith/Tagsmith.vbp project HEX)
if(NOT project MATCHES "0d0a$")
  message(FATAL_ERROR "Tagsmith.vbp does not end its lines with CR LF")
endif()
file(STRINGS ${PREFIX}/share/applications/tagsmith.desktop exec REGEX "^Exec=")
if(NOT exec MATCHES "tagsmith --folder")
  message(FATAL_ERROR "the desktop entry does not start tagsmith in a working folder: ${exec}")
endif()
# The installed tagsmith-batch finds its system printer module.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${PREFIX}/bin/tagsmith-batch print --line1 "INSTALLED #" --pdf ${PREFIX}/check.pdf
                RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/check.pdf)
  message(FATAL_ERROR "the installed tagsmith-batch cannot print into a PDF: ${error}")
endif()
file(REMOVE_RECURSE ${PREFIX})
