# The releases of packaging/changelog (Debian changelog format), newest first. The package, the
# AppStream metainfo and the manual pages all take their version from project(); the newest entry
# of the changelog must name that same version, so that a release cannot ship without its entry.
#
# Sets TAGSMITH_CHANGELOG (the file) and TAGSMITH_RELEASES_XML (the <release/> elements).
set(TAGSMITH_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAGSMITH_CHANGELOG})
file(STRINGS ${TAGSMITH_CHANGELOG} changelog_lines)

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(versions)
set(TAGSMITH_RELEASES_XML "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^tagsmith \\(([^)]+)\\)")
    set(version ${CMAKE_MATCH_1})
    list(APPEND versions ${version})
  elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    list(FIND months ${CMAKE_MATCH_2} month)
    if(month LESS 0 OR NOT version)
      message(FATAL_ERROR "${TAGSMITH_CHANGELOG}: cannot read the entry line '${line}'")
    endif()
    math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
    string(LENGTH "${month}" width)
    string(LENGTH "${CMAKE_MATCH_1}" day_width)
    set(day ${CMAKE_MATCH_1})
    if(width EQUAL 1)
      set(month 0${month})
    endif()
    if(day_width EQUAL 1)
      set(day 0${day})
    endif()
    string(APPEND TAGSMITH_RELEASES_XML
           "    <release version=\"${version}\" date=\"${CMAKE_MATCH_3}-${month}-${day}\"/>\n")
    set(version)
  endif()
endforeach()

if(NOT versions)
  message(FATAL_ERROR "${TAGSMITH_CHANGELOG} has no entry")
endif()
list(GET versions 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest entry of ${TAGSMITH_CHANGELOG} is for version ${newest}, but the "
                      "version in CMakeLists.txt is ${PROJECT_VERSION}: add an entry for it.")
endif()
string(STRIP "${TAGSMITH_RELEASES_XML}" TAGSMITH_RELEASES_XML)
