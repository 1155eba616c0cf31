# Installation: the libraries, the public headers, a CMake package (Vorla::vorla) and vorla.pc.
#
# The public headers are the umbrella header include/vorla/vorla.h and every header it reaches
# through quoted includes; nothing else is installed. A header that starts with the line
# "// Internal header" must never be reached that way: configuring fails if one is, so a host
# never needs a header that is not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Collects the quoted includes reachable from `roots` (paths relative to the source tree).
function(vorla_public_headers out_var)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen)
      continue()
    endif()
    set(file ${PROJECT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "public header ${header} not found")
    endif()
    list(APPEND seen ${header})
    # A header that starts or stops including another changes what is installed.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} first_line LIMIT_COUNT 1)
    if(first_line MATCHES "^// Internal header")
      message(FATAL_ERROR "${header} is internal but reached from the public headers")
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      if(included MATCHES "^vorla/")
        set(included include/${included})
      endif()
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

vorla_public_headers(VORLA_PUBLIC_HEADERS include/vorla/vorla.h)
foreach(header ${VORLA_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^include/vorla" "" dir "${dir}")
  string(REGEX REPLACE "^/" "" dir "${dir}")
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorla/${dir} COMPONENT development)
endforeach()

set(vorla_libraries vorla_platform vorla_records vorla_service vorla_resources vorla_documents vorla_liveness)
install(TARGETS vorla ${vorla_libraries}
        EXPORT VorlaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR}/vorla)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vorla)
install(EXPORT VorlaTargets NAMESPACE Vorla:: DESTINATION ${config_dir})
configure_package_config_file(cmake/VorlaConfig.cmake.in ${PROJECT_BINARY_DIR}/VorlaConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VorlaConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
# The imported system libraries, with the OpenCV modules this build uses.
file(READ ${PROJECT_SOURCE_DIR}/cmake/VorlaSystemLibraries.cmake system_libraries)
file(WRITE ${PROJECT_BINARY_DIR}/VorlaSystemLibraries.cmake
     "set(VORLA_OPENCV_MODULES ${VORLA_OPENCV_MODULES})\n${system_libraries}")
install(FILES ${PROJECT_BINARY_DIR}/VorlaConfig.cmake ${PROJECT_BINARY_DIR}/VorlaConfigVersion.cmake
              ${PROJECT_BINARY_DIR}/VorlaSystemLibraries.cmake
        DESTINATION ${config_dir})

# pkg-config: the static libraries in link order, then what they need.
set(VORLA_PC_LIBS "")
foreach(lib vorla_liveness vorla_documents vorla_service vorla_resources vorla_records vorla_platform)
  string(APPEND VORLA_PC_LIBS " -l${lib}")
endforeach()
# What the libraries are built on, for linking only: listing them under Requires would put their
# compile flags (pocketsphinx's -I.../sphinxbase, whose err.h shadows the system's) into the host's.
set(VORLA_PC_PRIVATE_LIBS "")
foreach(module ${VORLA_OPENCV_MODULES})
  string(APPEND VORLA_PC_PRIVATE_LIBS " -lopencv_${module}")
endforeach()
string(APPEND VORLA_PC_PRIVATE_LIBS " -lcairo -lfontconfig -lcurl -ldlib -lpocketsphinx -lsphinxbase -lasound -lSDL2 -pthread")
string(STRIP "${VORLA_PC_PRIVATE_LIBS}" VORLA_PC_PRIVATE_LIBS)
# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH VORLA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/vorla.pc.in ${PROJECT_BINARY_DIR}/vorla.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorla.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
