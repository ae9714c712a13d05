# cmake --install: the toolkit as a package that a project of its own finds with
# find_package(MacroToolkit) (cmake/MacroToolkitConfig.cmake.in):
#   include/macro_runtime/            the public headers
#   share/MacroToolkit/macro_runtime/ the library's sources and private headers, compiled into
#                                     each plug-in by the project's own toolchain
#   lib/cmake/MacroToolkit/           the package: add_macro_plugin, the options, the armhf
#                                     toolchain, the export list and the plug-in check
#   bin/panelsim, libexec/MacroToolkit/{ip,candump2,cansend2}, share/doc/MacroToolkit/
# Nothing of it refers to the build tree, and the prefix may move (every path is relative).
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
  # `panelsim serve`, with its HTTP library, in the same way.
  install(TARGETS panelsim_serve_module LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS standin_ip standin_candump2 standin_cansend2
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/MacroToolkit)
endif()

# The installed panelsim depends on no build tree: it finds the stand-ins in
# libexec/MacroToolkit/ relative to itself and makes the user's own device root when it starts
# (settle_device_root, panelsim/services/can_bus.h), which it hands the plug-ins and the tools in
# MACRO_TOOLKIT_DEVICE_ROOT.
