# libkinemor (static and shared), its public headers, the CMake package
# (find_package(Kinemor) -> Kinemor::kinemor), kinemor.pc, the programs, man pages,
# and the Debian package (cpack -G DEB).
#
# The library holds everything but app/, tools/ and platform/sdl/: the objects of
# kinemor_core (the engine, codecs and reader) and kinemor_encoders, built once.

if(KINEMOR_BUILD_FUZZ)
  return()  # a fuzz build installs nothing
endif()

include(CMakePackageConfigHelpers)

set(KINEMOR_LIB_OBJECTS $<TARGET_OBJECTS:kinemor_core> $<TARGET_OBJECTS:kinemor_encoders>)
add_library(kinemor_static STATIC ${KINEMOR_LIB_OBJECTS})
add_library(kinemor_shared SHARED ${KINEMOR_LIB_OBJECTS})
add_library(Kinemor::kinemor ALIAS kinemor_shared)
add_library(Kinemor::kinemor_static ALIAS kinemor_static)
set_target_properties(kinemor_shared PROPERTIES
  OUTPUT_NAME kinemor EXPORT_NAME kinemor
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(kinemor_static PROPERTIES OUTPUT_NAME kinemor EXPORT_NAME kinemor_static)
target_link_libraries(kinemor_shared PRIVATE Threads::Threads)
target_link_libraries(kinemor_static PUBLIC Threads::Threads)
# The SIMD kernels' Highway: the shared library carries it; users of the static one link it.
set(KINEMOR_PC_REQUIRES_PRIVATE "")
if(HWY_FOUND)
  target_link_libraries(kinemor_shared PRIVATE PkgConfig::HWY)
  target_link_libraries(kinemor_static PUBLIC
    $<BUILD_INTERFACE:PkgConfig::HWY> $<INSTALL_INTERFACE:hwy>)
  set(KINEMOR_PC_REQUIRES_PRIVATE "libhwy")
endif()
# <kinemor/kinemor.h> and the engine's own paths ("engine/movie.h") under include/kinemor/.
foreach(t kinemor_static kinemor_shared)
  target_include_directories(${t} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kinemor>)
endforeach()

# Public headers. The reader's API and the umbrella header are in include/kinemor/; the
# engine API keeps its paths relative to the source tree, under include/kinemor/. Only
# these are installed: the rest of the tree's headers are internal.
set(KINEMOR_PUBLIC_HEADERS
  include/kinemor/kinemor.h
  include/kinemor/reader.h)
set(KINEMOR_ENGINE_HEADERS
  engine/movie.h
  base/movie_desc.h
  platform/platform.h
  platform/types.h
  platform/display.h
  platform/display_result.h
  platform/file.h
  platform/sound.h
  platform/thread.h
  platform/window.h
  platform/posix/posix_file.h
  platform/posix/posix_thread.h
  platform/memory/memory_display.h
  platform/memory/memory_file.h
  platform/memory/memory_sound.h
  platform/memory/memory_thread.h
  platform/memory/memory_window.h)
install(FILES ${KINEMOR_PUBLIC_HEADERS} ${CMAKE_CURRENT_BINARY_DIR}/include/kinemor/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinemor)
foreach(h ${KINEMOR_ENGINE_HEADERS})
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kinemor/${dir})
endforeach()

install(TARGETS kinemor kinemor-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kinemor_shared kinemor_static EXPORT KinemorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(KINEMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kinemor)
install(EXPORT KinemorTargets NAMESPACE Kinemor:: DESTINATION ${KINEMOR_CMAKE_DIR})
configure_package_config_file(cmake/KinemorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KinemorConfig.cmake INSTALL_DESTINATION ${KINEMOR_CMAKE_DIR})
# The shared library's SONAME changes with the major version; so does compatibility.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KinemorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KinemorConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KinemorConfigVersion.cmake DESTINATION ${KINEMOR_CMAKE_DIR})

# kinemor.pc finds its prefix from its own place, so a staged or relocated install works.
file(RELATIVE_PATH KINEMOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/kinemor.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kinemor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kinemor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES man/kinemor.1 man/kinemor-tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE README.md docs/engine.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: one package with the programs, the library and its headers.
set(CPACK_PACKAGE_NAME kinemor)
set(CPACK_PACKAGE_VENDOR "the Kinemor developers")
set(CPACK_PACKAGE_CONTACT "the Kinemor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "player, toolkit and library for a family of 1990s game-movie formats")
set(CPACK_PACKAGE_DESCRIPTION
  "Kinemor plays movies of the KRN, BLW, DXR and FEH formats with their sound, \
inspects and exports them (kinemor-tool), and offers its reader and engine as \
a library (libkinemor) for programs that embed them.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
find_program(KINEMOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KINEMOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libSDL2, libpng, libstdc++ from the binaries
endif()
include(CPack)
