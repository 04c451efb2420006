# Bullet for the desktop build, as the target `runner_bullet`; RUNNER_BULLET_BUILD says which one.
#
# With RUNNER_BULLET_FROM_SOURCE (the release preset) it is Debian's Bullet source built static with
# link-time optimisation by scripts/bullet-deps (cached in build/bullet/ by version): a faster physics
# step than Debian's shared -O2 libraries. Where Debian's source archive cannot be reached
# the build says so and links Debian's libbullet-dev instead, which every other build uses (the
# sanitizer and fuzz builds among them). Both are the same source with the same defines: a run plays
# out bit for bit the same on either.
option(RUNNER_BULLET_FROM_SOURCE "Build Bullet from Debian's source package (static, LTO) instead of libbullet-dev" OFF)
set(RUNNER_BULLET_PREFIX "" CACHE PATH "Prefix of a Bullet built by scripts/bullet-deps (empty: the script builds or finds it)")

add_library(runner_bullet INTERFACE)
set(bullet_prefix "")
if(RUNNER_BULLET_FROM_SOURCE AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(WARNING "Bullet: Debian's libbullet-dev (the Bullet built from source is for GCC's link-time optimisation)")
elseif(RUNNER_BULLET_FROM_SOURCE AND RUNNER_BULLET_PREFIX)
  set(bullet_prefix "${RUNNER_BULLET_PREFIX}")
elseif(RUNNER_BULLET_FROM_SOURCE)
  # With profile-guided optimisation (cmake/Pgo.cmake) Bullet is instrumented or built with the
  # profile too; should that build fail, this one says so and takes the Bullet built without.
  set(bullet_status 1)
  if(RUNNER_BULLET_PGO)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER}" "RUNNER_BULLET_PGO=${RUNNER_BULLET_PGO}"
                            "${CMAKE_SOURCE_DIR}/scripts/bullet-deps"
                    RESULT_VARIABLE bullet_status OUTPUT_VARIABLE bullet_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT bullet_status EQUAL 0 AND NOT bullet_status EQUAL 3)
      message(WARNING "Bullet: the profile-guided build failed (see its log above); Bullet is built without a profile")
    endif()
  endif()
  if(NOT bullet_status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER}" "${CMAKE_SOURCE_DIR}/scripts/bullet-deps"
                    RESULT_VARIABLE bullet_status OUTPUT_VARIABLE bullet_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(bullet_status EQUAL 3)
    message(WARNING "Bullet: Debian's source archive cannot be reached; this build links Debian's libbullet-dev "
                    "(shared, slower physics) instead. scripts/setup adds the source archive.")
    set(bullet_prefix "")
  elseif(NOT bullet_status EQUAL 0)
    message(FATAL_ERROR "Bullet: scripts/bullet-deps failed (see its log above)")
  endif()
endif()

if(bullet_prefix)
  foreach(lib BulletDynamics BulletCollision LinearMath)
    if(NOT EXISTS "${bullet_prefix}/lib/lib${lib}.a")
      message(FATAL_ERROR "Bullet: ${bullet_prefix} holds no lib${lib}.a")
    endif()
    target_link_libraries(runner_bullet INTERFACE "${bullet_prefix}/lib/lib${lib}.a")
  endforeach()
  target_include_directories(runner_bullet SYSTEM INTERFACE "${bullet_prefix}/include/bullet")
  set(RUNNER_BULLET_BUILD "Bullet from ${bullet_prefix}")
  if(EXISTS "${bullet_prefix}/BUILD")
    file(STRINGS "${bullet_prefix}/BUILD" RUNNER_BULLET_BUILD LIMIT_COUNT 1)
  endif()
else()
  pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
  target_link_libraries(runner_bullet INTERFACE PkgConfig::BULLET)
  set(RUNNER_BULLET_BUILD "Debian's libbullet-dev ${BULLET_VERSION}, shared")
endif()
message(STATUS "Bullet: ${RUNNER_BULLET_BUILD}")
