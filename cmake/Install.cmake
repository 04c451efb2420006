# How the game is installed and packaged. The build target and the command of a checkout build stay
# `runner`; installed, the command is RUNNER_APP_NAME, the assets go to share/RUNNER_APP_NAME, and
# the desktop entry, icons, metainfo, man page and copyright notes go where Debian looks for them.
# `cpack -G DEB` (or scripts/package) makes the .deb from these rules.
include(GNUInstallDirs)

set(RUNNER_APP_NAME hoprun)
set(RUNNER_APP_ID "org.hoprun.hoprun" CACHE STRING "AppStream id of the game (the desktop entry is named after it)")
set(RUNNER_HOMEPAGE "https://hoprun.org" CACHE STRING "The game's web page; the metainfo's screenshot lies under it")
set(RUNNER_PACKAGE_MAINTAINER "The hoprun developers <developers@hoprun.org>" CACHE STRING "Maintainer of the .deb")
set(RUNNER_SUMMARY "one-touch 3D runner game")
# The date of this version: the changelog's, the metainfo's and the man page's.
set(RUNNER_RELEASE_DATE 2026-12-25)
set(RUNNER_RELEASE_TIME "Fri, 25 Dec 2026 00:00:00 +0000")
set(RUNNER_RELEASE_EPOCH 1798156800)
set(RUNNER_INSTALL_ASSETS "${CMAKE_INSTALL_DATADIR}/${RUNNER_APP_NAME}")

# The game finds its assets relative to its own executable: the installed layout first, then
# the checkout seen from the build folder, then the checkout where it was built. A package is
# built without the last two, so that it holds nothing of the machine it was made on.
option(RUNNER_CHECKOUT_ASSETS "The game also looks for its assets in the checkout it was built from" ON)
function(runner_relative out from to)
  foreach(p from to)
    if(NOT IS_ABSOLUTE "${${p}}")
      set(${p} "/${${p}}")
    endif()
  endforeach()
  file(RELATIVE_PATH rel "${from}" "${to}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()
runner_relative(RUNNER_INSTALL_ASSETS_REL "${CMAKE_INSTALL_BINDIR}" "${RUNNER_INSTALL_ASSETS}")
set(RUNNER_BUILD_ASSETS_REL "")
set(_checkout_assets "")
if(RUNNER_CHECKOUT_ASSETS)
  get_target_property(_runner_dir runner RUNTIME_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH RUNNER_BUILD_ASSETS_REL "${_runner_dir}" "${CMAKE_SOURCE_DIR}/assets")
  set(_checkout_assets "${CMAKE_SOURCE_DIR}/assets")
endif()
target_compile_definitions(runner PRIVATE
  RUNNER_APP_NAME="${RUNNER_APP_NAME}"
  RUNNER_INSTALL_ASSETS_REL="${RUNNER_INSTALL_ASSETS_REL}"
  RUNNER_BUILD_ASSETS_REL="${RUNNER_BUILD_ASSETS_REL}"
  RUNNER_DEFAULT_ASSETS="${_checkout_assets}")

# The version header, brought up to date at every build (git describe changes with each commit).
set(_gen "${CMAKE_BINARY_DIR}/generated")
set(_version_args -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${_gen}/RunnerVersion.h -DVERSION=${PROJECT_VERSION}
                  -P ${CMAKE_SOURCE_DIR}/cmake/GitVersion.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} ${_version_args})
add_custom_target(runner_version COMMAND ${CMAKE_COMMAND} ${_version_args}
                  BYPRODUCTS ${_gen}/RunnerVersion.h VERBATIM)
add_dependencies(runner runner_version)
target_include_directories(runner PRIVATE ${_gen})

# The command, under the game's name, and its assets (the level sources stay in the checkout:
# the game reads the compiled maps).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS $<TARGET_FILE:runner> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${RUNNER_APP_NAME})
# `install --strip` (and cpack) strip targets only; the command is installed as a file under
# another name, so it is stripped here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${RUNNER_APP_NAME}\")
  endif()")
install(DIRECTORY assets/ DESTINATION ${RUNNER_INSTALL_ASSETS} PATTERN levels EXCLUDE)

# The desktop: entry, icons (rendered by `iconshot --app-icon` from the worn skin's model),
# metainfo.
set(_pkg "${CMAKE_BINARY_DIR}/packaging")
configure_file(packaging/hoprun.desktop.in ${_pkg}/${RUNNER_APP_ID}.desktop @ONLY)
configure_file(packaging/hoprun.metainfo.xml.in ${_pkg}/${RUNNER_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg}/${RUNNER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${RUNNER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 64 128 256 512)
  install(FILES packaging/icons/${RUNNER_APP_NAME}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${RUNNER_APP_NAME}.png)
endforeach()

# Documentation: the copyright notes, the changelog and the man page made from --help.
find_program(GZIP_EXECUTABLE gzip)
find_program(HELP2MAN_EXECUTABLE help2man)
configure_file(packaging/changelog.in ${_pkg}/changelog @ONLY)
set(_docs ${_pkg}/changelog.gz)
set(_doc_commands COMMAND ${GZIP_EXECUTABLE} -9nf -k ${_pkg}/changelog)
if(HELP2MAN_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
  # Run as the installed command with the default folders of an installed game, so that the
  # page names those and nothing of the build machine.
  list(APPEND _docs ${_pkg}/${RUNNER_APP_NAME}.6.gz)
  list(APPEND _doc_commands
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:runner> ${_pkg}/${RUNNER_APP_NAME}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${RUNNER_RELEASE_EPOCH} ${HELP2MAN_EXECUTABLE} --section=6 --no-info
            --name=${RUNNER_SUMMARY} --no-discard-stderr
            "--help-option=--help --data-dir '~/.local/share/${RUNNER_APP_NAME}' --assets ${CMAKE_INSTALL_FULL_DATADIR}/${RUNNER_APP_NAME}"
            --output=${_pkg}/${RUNNER_APP_NAME}.6 ${_pkg}/${RUNNER_APP_NAME}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${_pkg}/${RUNNER_APP_NAME}.6)
  install(FILES ${_pkg}/${RUNNER_APP_NAME}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
  message(STATUS "help2man not found (or the game cannot run here): no man page is made or installed")
endif()
add_custom_command(OUTPUT ${_docs} ${_doc_commands} DEPENDS runner ${_pkg}/changelog VERBATIM)
add_custom_target(runner_docs ALL DEPENDS ${_docs})
install(FILES packaging/copyright ${_pkg}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${RUNNER_APP_NAME})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RUNNER_APP_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${RUNNER_SUMMARY})
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A character runs by itself through hand-built 3D levels, and one touch (a\n"
  "click or a key) makes it jump. A second touch in the air jumps again, and\n"
  "keeping it down lengthens the rise. Coins picked up become gold that buys\n"
  "skins in the shop, each with its own model, particle effects and trail.\n"
  "Tutorial stops slow time down and show a hint.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RUNNER_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RUNNER_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: the GL and EGL libraries that SDL and libepoxy open at run time, and the
# font every text is drawn with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, fonts-dejavu-core")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_THREADS 0)
include(CPack)
