# cmake --install: the toolkit as a package that a project of its own finds with
# find_package(MacroToolkit) (cmake/MacroToolkitConfig.cmake.in), in the folders of
# cmake/InstallLayout.cmake. The native build installs, by component (the Debian packages of
# cmake/Packaging.cmake):
#   panelsim  bin/panelsim with its modules, the CAN stand-ins in libexec/MacroToolkit/
#   dev       include/macro_runtime/ (the public headers), share/MacroToolkit/macro_runtime/ (the
#             library's sources and private headers, compiled into each plug-in by the project's
#             own toolchain), lib/cmake/MacroToolkit/ (the package: add_macro_plugin,
#             add_macro_scenarios, the options, the armhf toolchain, the export list and the
#             plug-in check)
#   doc       share/doc/MacroToolkit/: the docs and the examples
# The armhf build installs the armhf part alone (component armhf), into the same prefix:
#   bin/panelsim-armhf               the armhf panelsim under qemu-arm, in the panel-like environment
#   lib/MacroToolkit/armhf/bin/      the armhf panelsim and its modules
#   lib/MacroToolkit/armhf/macro_runtime/  the library's objects as the panel build compiles them,
#                                    which a project's armhf plug-ins link
#   lib/MacroToolkit/armhf/panel-env
# Nothing of it refers to the build tree, and the prefix may move (every path is relative).
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH MACRO_PACKAGE_TO_PREFIX /prefix/${MACRO_INSTALL_PACKAGE_DIR} /prefix)
file(RELATIVE_PATH bin_to_prefix /prefix/${CMAKE_INSTALL_BINDIR} /prefix)

if(CMAKE_CROSSCOMPILING)
  if(TARGET panelsim)
    install(TARGETS panelsim RUNTIME DESTINATION ${MACRO_INSTALL_PANELSIM_DIR} COMPONENT armhf)
    install(TARGETS panelsim_junit panelsim_serve_module panelsim_replay_module
            LIBRARY DESTINATION ${MACRO_INSTALL_PANELSIM_DIR} COMPONENT armhf)
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/panel-env DESTINATION ${MACRO_INSTALL_ARMHF_DIR}
            COMPONENT armhf)
    # The launcher finds the part, and the native panelsim that names the user's device root,
    # relative to itself.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/panelsim-armhf.in ${CMAKE_BINARY_DIR}/package/${MACRO_PANELSIM_ARMHF_NAME}
                   @ONLY)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/package/${MACRO_PANELSIM_ARMHF_NAME} DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT armhf)
  endif()
  install(FILES $<TARGET_OBJECTS:macro_runtime_objects> DESTINATION ${MACRO_INSTALL_ARMHF_DIR}/macro_runtime
          COMPONENT armhf)
  return()
endif()

file(GLOB public_headers ${PROJECT_SOURCE_DIR}/macro_runtime/*.h)
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macro_runtime COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/macro_runtime/src DESTINATION ${MACRO_INSTALL_DATA_DIR}/macro_runtime
        COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/macro_runtime/sources.cmake DESTINATION ${MACRO_INSTALL_DATA_DIR}/macro_runtime
        COMPONENT dev)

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
              ${CMAKE_CURRENT_LIST_DIR}/MacroScenarios.cmake
              ${CMAKE_CURRENT_LIST_DIR}/CheckPlugin.cmake
              ${CMAKE_CURRENT_LIST_DIR}/macro_api_exports.txt
              ${CMAKE_CURRENT_LIST_DIR}/toolchain-armhf.cmake
        DESTINATION ${MACRO_INSTALL_PACKAGE_DIR} COMPONENT dev)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${MACRO_INSTALL_DOC_DIR} COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${MACRO_INSTALL_DOC_DIR} COMPONENT doc)
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION ${MACRO_INSTALL_DOC_DIR}
        RENAME tools.md COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${MACRO_INSTALL_DOC_DIR} COMPONENT doc)

if(TARGET panelsim)
  install(TARGETS panelsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT panelsim)
  # The JUnit writer that panelsim loads for --junit, found beside the executable.
  install(TARGETS panelsim_junit LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT panelsim)
  # `panelsim serve`, with its HTTP library, in the same way.
  install(TARGETS panelsim_serve_module LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT panelsim)
  # `panelsim replay` in the same way.
  install(TARGETS panelsim_replay_module LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT panelsim)
  install(TARGETS standin_ip standin_candump2 standin_cansend2
          RUNTIME DESTINATION ${MACRO_INSTALL_TOOLS_DIR} COMPONENT panelsim)
endif()
# The mutation points that `panelsim mutate` runs from panelsim's folder: a package of its own,
# since it brings libclang and LLVM, which nothing else of the toolkit needs.
if(TARGET panelsim_mutation_points)
  install(TARGETS panelsim_mutation_points RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mutation)
endif()

# The installed panelsim depends on no build tree: it finds the stand-ins in
# libexec/MacroToolkit/ relative to itself and makes the user's own device root when it starts
# (settle_device_root, panelsim/io/can_bus.h), which it hands the plug-ins and the tools in
# MACRO_TOOLKIT_DEVICE_ROOT.
