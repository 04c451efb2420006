# The browser build (Emscripten): only `runner`, as runner.js + runner.wasm + runner.data beside our
# page. The libraries come from scripts/web-deps (Debian's sources built with emcc), whose prefix is
# RUNNER_WEB_DEPS; tools, tests and benchmarks stay on the desktop.
set(RUNNER_WEB_DEPS "" CACHE PATH "Prefix of the web libraries (scripts/web-deps prints it)")
if(NOT EXISTS "${RUNNER_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "RUNNER_WEB_DEPS='${RUNNER_WEB_DEPS}' holds no web libraries: build with scripts/build web")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${RUNNER_WEB_DEPS}")
# nlohmann-json and stb are Debian's headers, copied aside: /usr/include itself holds the desktop's
# C library and must stay off the web compiler's path.
set(RUNNER_WEB_HEADERS "${CMAKE_BINARY_DIR}/headers")
file(COPY /usr/include/nlohmann /usr/include/stb DESTINATION "${RUNNER_WEB_HEADERS}")
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${RUNNER_WEB_HEADERS}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# Archives linked by path: a -lSDL2_mixer flag would quietly switch on emscripten's own mixer port.
function(runner_web_library name file)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${RUNNER_WEB_DEPS}/lib/${file}")
endfunction()
runner_web_library(web_sdl2 libSDL2.a)
runner_web_library(web_mixer libSDL2_mixer.a)
runner_web_library(web_linearmath libLinearMath.a)
runner_web_library(web_collision libBulletCollision.a)
runner_web_library(web_dynamics libBulletDynamics.a)
add_library(web_libs INTERFACE)
# SDL2's own folder comes first: emscripten also carries SDL 1.2 headers of the same names.
target_include_directories(web_libs SYSTEM BEFORE INTERFACE "${RUNNER_WEB_DEPS}/include/SDL2"
                           "${RUNNER_WEB_DEPS}/include" "${RUNNER_WEB_DEPS}/include/bullet" "${RUNNER_WEB_HEADERS}/stb")
target_link_libraries(web_libs INTERFACE web_mixer web_sdl2 web_dynamics web_collision web_linearmath)

# Exceptions are on: without them every throw aborts, and the game recovers from several.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

include(${CMAKE_SOURCE_DIR}/cmake/Libraries.cmake)
target_sources(engine PRIVATE engine/src/platform/StbWeb.c)
set_source_files_properties(engine/src/platform/StbWeb.c PROPERTIES COMPILE_OPTIONS "-w")
target_link_libraries(engine PUBLIC web_libs)

# The package: the game's assets with the long music as Ogg and a subset of the font.
set(RUNNER_WEB_PACKAGE "${CMAKE_BINARY_DIR}/package")
file(GLOB_RECURSE RUNNER_ASSET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
add_custom_command(
  OUTPUT ${RUNNER_WEB_PACKAGE}/stamp
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-package ${CMAKE_SOURCE_DIR}/assets ${RUNNER_WEB_PACKAGE}
  DEPENDS ${RUNNER_ASSET_FILES} ${CMAKE_SOURCE_DIR}/scripts/web-package
  COMMENT "Packing the assets for the browser")
add_custom_target(web_package DEPENDS ${RUNNER_WEB_PACKAGE}/stamp)

add_executable(runner game/main.cpp)
add_dependencies(runner web_package)
target_compile_options(runner PRIVATE ${RUNNER_WARNINGS})
target_link_libraries(runner PRIVATE game)
target_compile_definitions(runner PRIVATE RUNNER_DEFAULT_ASSETS="/assets")
set_target_properties(runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site SUFFIX ".js")
# CMake would double the '$' of these names on the command line: they go through a response file.
file(WRITE ${CMAKE_BINARY_DIR}/library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]")
target_link_options(runner PRIVATE
  -sENVIRONMENT=web -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1
  # The renderer uses WebGL 2 alone: no extension is switched on when the context is made.
  -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
  -sINITIAL_MEMORY=33554432 -sFORCE_FILESYSTEM=1 -lidbfs.js -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=_main,_runner_run_script"
  "-sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,IDBFS,UTF8ToString"
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-funcs.json"
  "--preload-file" "${RUNNER_WEB_PACKAGE}@/assets"
  "--pre-js" "${CMAKE_SOURCE_DIR}/web/pre.js")
set_property(TARGET runner APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/pre.js ${RUNNER_WEB_PACKAGE}/stamp)

# The page and its app files beside the build, and every file pre-compressed for the server.
file(GLOB RUNNER_WEB_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/site/* ${CMAKE_SOURCE_DIR}/web/icons/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/site/sw.js
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-site ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/site
  DEPENDS runner ${RUNNER_WEB_PAGE} ${CMAKE_SOURCE_DIR}/scripts/web-site
  COMMENT "Laying out the site")
add_custom_target(web_site ALL DEPENDS ${CMAKE_BINARY_DIR}/site/sw.js)
