# GCC's options for the two halves of profile-guided optimisation, shared by cmake/Pgo.cmake and
# its test (tests/pgo/profile_test.cmake); scripts/bullet-deps passes Bullet the same ones.
#
# Both name the counts after the object's path below the build folder (-fprofile-prefix-path), so
# a profile made in one build folder is found by a build in another. With the profile, a function
# edited since training compiles as it would without one (-Wno-coverage-mismatch: GCC would stop on
# it), one the training never ran is optimised normally rather than as cold
# (-fprofile-partial-training), and an object with no counts at all (a test, a new file) builds quietly.
function(runner_pgo_generate_options out counts build_dir)
  set(${out} -fprofile-generate=${counts} -fprofile-prefix-path=${build_dir} PARENT_SCOPE)
endfunction()

function(runner_pgo_use_options out profile build_dir)
  set(${out} -fprofile-use=${profile} -fprofile-prefix-path=${build_dir} -fprofile-partial-training
      -Wno-missing-profile -Wno-coverage-mismatch PARENT_SCOPE)
endfunction()
