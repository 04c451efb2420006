# The engine and game libraries, the same for the desktop and the browser build; each build adds the
# platform libraries the engine links (and any sources of its own) after including this file.

# The platform layer. It sees only its own headers: game headers are not on its include path.
file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/src/*.cpp)
add_library(engine STATIC ${ENGINE_SOURCES})
target_include_directories(engine PUBLIC engine/include PRIVATE engine/src)
target_compile_options(engine PRIVATE ${RUNNER_WARNINGS})
target_link_libraries(engine PUBLIC nlohmann_json::nlohmann_json)

# The game: behaviours, data, scenes and panels.
file(GLOB_RECURSE GAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/game/*.cpp)
list(FILTER GAME_SOURCES EXCLUDE REGEX ".*/game/main\\.cpp$")
add_library(game STATIC ${GAME_SOURCES})
target_include_directories(game PUBLIC game)
target_compile_options(game PRIVATE ${RUNNER_WARNINGS})
target_link_libraries(game PUBLIC engine)
