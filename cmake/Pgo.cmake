# GCC's profile-guided optimisation for the release build (RUNNER_PGO, ON in the release preset).
#
#   RUNNER_PGO=ON        the configure step makes a profile once, into <build>/pgo/profile: the
#                        instrumented solver and game are built in <build>/pgo/train and play a short
#                        training set (scripts/pgo-train). Every file of this build (and of Bullet) is
#                        then compiled with that profile. Later configures reuse it; delete
#                        <build>/pgo/profile to train anew. When training fails this build says so in
#                        one warning and is built without a profile.
#   RUNNER_PGO=generate  the instrumented build itself (what scripts/pgo-train configures); its runs
#                        write their counts into RUNNER_PGO_DIR.
#   RUNNER_PGO=OFF       no profile.
#
# Sources edited after training keep building with the profile (cmake/PgoFlags.cmake says how). A
# profile changes which code is inlined, unrolled and laid out where, never the float arithmetic:
# no -ffast-math, no contraction, so every run plays out bit for bit as in any other build.
include(cmake/PgoFlags.cmake)
set(RUNNER_PGO OFF CACHE STRING "GCC profile-guided optimisation: OFF, ON (train once, then use) or generate")
set_property(CACHE RUNNER_PGO PROPERTY STRINGS OFF ON generate)
set(RUNNER_PGO_DIR "" CACHE PATH "With RUNNER_PGO=generate: where the instrumented programs write their profile")

# What Bullet.cmake passes to scripts/bullet-deps: Bullet is built instrumented, or with the profile, too.
set(RUNNER_BULLET_PGO "")
set(RUNNER_PGO_STATE "off")

if(RUNNER_PGO AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(WARNING "PGO: only with GCC; this build is not profile-guided")
elseif(RUNNER_PGO STREQUAL "generate")
  if(NOT RUNNER_PGO_DIR)
    message(FATAL_ERROR "PGO: RUNNER_PGO=generate needs RUNNER_PGO_DIR")
  endif()
  runner_pgo_generate_options(pgo_options "${RUNNER_PGO_DIR}" "${CMAKE_BINARY_DIR}")
  add_compile_options(${pgo_options})
  add_link_options(-fprofile-generate=${RUNNER_PGO_DIR})
  set(RUNNER_BULLET_PGO "generate=${RUNNER_PGO_DIR}/bullet")
  set(RUNNER_PGO_STATE "instrumented")
elseif(RUNNER_PGO)
  set(pgo_profile "${CMAKE_BINARY_DIR}/pgo/profile")
  # A failed training is not tried again at every configure (it takes minutes): the marker stays
  # until it is deleted.
  set(pgo_failed "${CMAKE_BINARY_DIR}/pgo/failed")
  if(NOT EXISTS "${pgo_profile}/complete" AND NOT EXISTS "${pgo_failed}")
    message(STATUS "PGO: training the profile (instrumented build in ${CMAKE_BINARY_DIR}/pgo/train; log: ${CMAKE_BINARY_DIR}/pgo/train.log)")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER}"
                            "${CMAKE_SOURCE_DIR}/scripts/pgo-train" "${CMAKE_BINARY_DIR}/pgo/train" "${pgo_profile}"
                    RESULT_VARIABLE pgo_status)
    if(NOT pgo_status EQUAL 0)
      file(WRITE "${pgo_failed}" "scripts/pgo-train exited with ${pgo_status}\n")
    endif()
  endif()
  if(NOT EXISTS "${pgo_profile}/complete")
    message(WARNING "PGO: training the profile failed (see ${CMAKE_BINARY_DIR}/pgo/train.log); this build is not "
                    "profile-guided. Delete ${pgo_failed} to try again.")
  endif()
  if(EXISTS "${pgo_profile}/complete")
    runner_pgo_use_options(pgo_options "${pgo_profile}" "${CMAKE_BINARY_DIR}")
    add_compile_options(${pgo_options})
    if(EXISTS "${pgo_profile}/bullet")  # not when the training build linked Debian's libbullet-dev
      set(RUNNER_BULLET_PGO "use=${pgo_profile}/bullet")
    endif()
    set(RUNNER_PGO_STATE "profile ${pgo_profile}")
  endif()
endif()
message(STATUS "PGO: ${RUNNER_PGO_STATE}")
