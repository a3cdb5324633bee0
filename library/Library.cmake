# libzeb: the C API of include/zeb/zeb.h over the session, the song language
# and the engine, as libzeb.so (only zeb_* exported) and libzeb.a (every
# object it needs, in one archive), with zeb.pc for pkg-config and a CMake
# package (find_package(zeb) gives zeb::zeb).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(ZEB_SOVERSION 0)

# The API's own code, compiled once for the shared library and the archive.
set(ZEB_LIBRARY_FILES ${ZEB_ROOT}/library/zeb.cpp ${ZEB_ROOT}/library/device.cpp ${ZEB_ROOT}/library/embedded.cpp)
add_library(zeb_capi_objects OBJECT ${ZEB_LIBRARY_FILES})
target_include_directories(zeb_capi_objects PUBLIC ${ZEB_ROOT}/include)
target_link_libraries(zeb_capi_objects PUBLIC zeb_session zeb_playback zeb_song_language zeb_embedded)
zeb_tool_code(zeb_capi_objects)
add_library(zeb_capi STATIC $<TARGET_OBJECTS:zeb_capi_objects>)
target_include_directories(zeb_capi PUBLIC ${ZEB_ROOT}/include)
target_link_libraries(zeb_capi PUBLIC zeb_session zeb_playback zeb_song_language zeb_embedded)

add_library(zeb_shared SHARED $<TARGET_OBJECTS:zeb_capi_objects>)
target_include_directories(zeb_shared PUBLIC ${ZEB_ROOT}/include)
target_link_libraries(zeb_shared PRIVATE zeb_session zeb_playback zeb_song_language zeb_embedded)
set_target_properties(zeb_shared PROPERTIES OUTPUT_NAME zeb VERSION ${PROJECT_VERSION} SOVERSION ${ZEB_SOVERSION}
  LINK_DEPENDS ${ZEB_ROOT}/library/zeb.map)
target_link_options(zeb_shared PRIVATE -Wl,--version-script=${ZEB_ROOT}/library/zeb.map -Wl,--exclude-libs,ALL)
# Everything it needs is linked in (the sanitizers' runtime, in a build with
# them, comes with the program that loads it).
if(NOT ZEB_SANITIZE)
  target_link_options(zeb_shared PRIVATE -Wl,--no-undefined)
endif()

# What a program linking libzeb.a links besides it.
set(ZEB_PRIVATE_LIBS "-lsndfile -lstdc++ -lm -lpthread -ldl")
string(REPLACE " -l" ";" ZEB_PRIVATE_LIBS_LIST " ${ZEB_PRIVATE_LIBS}")
list(FILTER ZEB_PRIVATE_LIBS_LIST EXCLUDE REGEX "^ *$")
set(ZEB_LIBRARY_LINKS ${ZEB_PRIVATE_LIBS_LIST})

# libzeb.a: the archives merged (ar's MRI script).
set(zeb_archive ${CMAKE_BINARY_DIR}/libzeb.a)
set(zeb_parts zeb_capi zeb_session zeb_playback zeb_renderer zeb_song_language zeb_files zeb_engine zeb_embedded)
set(zeb_mri "CREATE ${zeb_archive}\n")
foreach(part ${zeb_parts})
  string(APPEND zeb_mri "ADDLIB $<TARGET_FILE:${part}>\n")
endforeach()
string(APPEND zeb_mri "SAVE\nEND\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/libzeb.mri CONTENT "${zeb_mri}")
add_custom_command(OUTPUT ${zeb_archive}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zeb_archive}
  COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/libzeb.mri
  DEPENDS ${zeb_parts} ${CMAKE_BINARY_DIR}/libzeb.mri
  COMMENT "Merging libzeb.a")
add_custom_target(zeb_static ALL DEPENDS ${zeb_archive})

# What a program of this build links to be built on libzeb.a: the archive,
# with the include paths and libraries of its parts.
add_library(zeb_library INTERFACE)
add_dependencies(zeb_library zeb_static)
target_link_libraries(zeb_library INTERFACE ${zeb_archive} ${ZEB_LIBRARY_LINKS})
target_include_directories(zeb_library INTERFACE $<TARGET_PROPERTY:zeb_capi,INTERFACE_INCLUDE_DIRECTORIES>)


# The installed files find the prefix from where they lie.
file(RELATIVE_PATH ZEB_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
file(RELATIVE_PATH ZEB_CONFIG_UP /prefix/${CMAKE_INSTALL_LIBDIR}/cmake/zeb /prefix)
configure_file(${ZEB_ROOT}/library/zeb.pc.in ${CMAKE_BINARY_DIR}/zeb.pc @ONLY)
configure_file(${ZEB_ROOT}/library/zebConfig.cmake.in ${CMAKE_BINARY_DIR}/zebConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zebConfigVersion.cmake COMPATIBILITY SameMinorVersion)

install(TARGETS zeb_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${zeb_archive} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${ZEB_ROOT}/include/zeb/zeb.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeb)
install(FILES ${CMAKE_BINARY_DIR}/zeb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${CMAKE_BINARY_DIR}/zebConfig.cmake ${CMAKE_BINARY_DIR}/zebConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zeb)
install(FILES ${ZEB_ROOT}/python/zeb.py DESTINATION ${CMAKE_INSTALL_DATADIR}/zeb/python)

# The header's version is the project's.
file(STRINGS ${ZEB_ROOT}/include/zeb/zeb.h zeb_header_version REGEX "#define ZEB_VERSION_STRING")
if(NOT zeb_header_version MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/zeb/zeb.h says ${zeb_header_version}; the project is ${PROJECT_VERSION}")
endif()
