# cmake --install: the toolkit as a package that a project of its own finds with
# find_package(MacroToolkit) (cmake/MacroToolkitConfig.cmake.in):
#   include/macro_runtime/            the public headers
#   share/MacroToolkit/macro_runtime/ the library's sources and private headers, compiled into
#                                     each plug-in by the project's own toolchain
#   lib/cmake/MacroToolkit/           the package: add_macro_plugin, the options, the armhf
#                                     toolchain, the export list and the plug-in check
#   bin/panelsim, libexec/MacroToolkit/{ip,candump2,cansend2}, share/doc/MacroToolkit/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/MacroToolkit)
set(MACRO_PACKAGE_DATADIR ${CMAKE_INSTALL_DATADIR}/MacroToolkit)
set(MACRO_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/MacroToolkit)
file(RELATIVE_PATH MACRO_PACKAGE_TO_PREFIX /prefix/${package_dir} /prefix)

file(GLOB public_headers ${PROJECT_SOURCE_DIR}/macro_runtime/*.h)
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macro_runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/macro_runtime/src
        DESTINATION ${MACRO_PACKAGE_DATADIR}/macro_runtime)
install(FILES ${PROJECT_SOURCE_DIR}/macro_runtime/sources.cmake
        DESTINATION ${MACRO_PACKAGE_DATADIR}/macro_runtime)

configure_file(${CMAKE_CURRENT_LIST_DIR}/MacroToolkitConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/MacroToolkitConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/MacroToolkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/MacroToolkitConfig.cmake
              ${CMAKE_BINARY_DIR}/package/MacroToolkitConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DeviceRoot.cmake
              ${CMAKE_CURRENT_LIST_DIR}/PluginOptions.cmake
              ${CMAKE_CURRENT_LIST_DIR}/MacroRuntime.cmake
              ${CMAKE_CURRENT_LIST_DIR}/MacroPlugin.cmake
              ${CMAKE_CURRENT_LIST_DIR}/CheckPlugin.cmake
              ${CMAKE_CURRENT_LIST_DIR}/macro_api_exports.txt
              ${CMAKE_CURRENT_LIST_DIR}/toolchain-armhf.cmake
        DESTINATION ${package_dir})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${MACRO_PACKAGE_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${MACRO_PACKAGE_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION ${MACRO_PACKAGE_DOCDIR}
        RENAME tools.md)

if(TARGET panelsim)
  install(TARGETS panelsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The JUnit writer that panelsim loads for --junit, found beside the executable.
  install(TARGETS panelsim_junit LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS standin_ip standin_candump2 standin_cansend2
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/MacroToolkit)
endif()

# A device root of its own (-DMACRO_DEVICE_ROOT=<folder> outside the build tree) gets CAN tools
# that run the installed stand-ins; a root inside the build tree keeps the build's, which run
# the stand-ins of the build tree.
string(FIND "${MACRO_DEVICE_ROOT}/" "${CMAKE_BINARY_DIR}/" root_in_build)
if(TARGET panelsim AND NOT CMAKE_CROSSCOMPILING AND NOT MACRO_DEVICE_ROOT STREQUAL ""
   AND NOT root_in_build EQUAL 0)
  foreach(tool ip candump2 cansend2)
    install(CODE "
      set(launcher \"${MACRO_DEVICE_ROOT}/bin/cantools/${tool}\")
      message(STATUS \"Installing: \${launcher}\")
      file(WRITE \"\${launcher}\" \"#!/bin/sh\\nexec '\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/MacroToolkit/${tool}' \\\"\\$@\\\"\\n\")
      file(CHMOD \"\${launcher}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)")
  endforeach()
endif()
