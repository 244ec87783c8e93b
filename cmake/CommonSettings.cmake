# Compile settings shared by every target of the project: link tagsmith_common privately.
add_library(tagsmith_common INTERFACE)
target_compile_features(tagsmith_common INTERFACE cxx_std_20)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# Casts say what they do, a base class with virtual functions has a virtual destructor, an override
# does not hide its siblings, and const is never cast away unseen.
target_compile_options(tagsmith_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual)
# GCC 12 at -O3 (the Release build) reports std::string's own copies as overlapping
# (-Wrestrict, GCC bug 105329, fixed in 12.3 and 13): in libstdc++'s headers, not in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12.3)
  target_compile_options(tagsmith_common INTERFACE -Wno-restrict)
endif()
if(TAGSMITH_WARNINGS_AS_ERRORS)
  target_compile_options(tagsmith_common INTERFACE -Werror)
endif()
# Headers are included by their folder: #include "engine/Records.h".
target_include_directories(tagsmith_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

# Qt code in qtprint/, ui/ and app/ converts between QString and byte strings only where it says so.
add_library(tagsmith_qt_strict INTERFACE)
target_compile_definitions(tagsmith_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)

configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
