# Installing the suite as a user meets it: into a prefix, as a Debian package,
# and the manual pages as man shows them.
find_program(ZY_GROFF groff)
find_program(ZY_DPKG dpkg)
find_program(ZY_DPKG_DEB dpkg-deb)
find_program(ZY_DPKG_SHLIBDEPS dpkg-shlibdeps)
# Found here too: the install rules that also look for it are read after the tests.
find_program(ZY_GZIP gzip)
set(install_scripts ${CMAKE_CURRENT_SOURCE_DIR}/install)
set(install_work ${CMAKE_CURRENT_BINARY_DIR}/install)

add_test(NAME install_prefix COMMAND ${CMAKE_COMMAND}
  -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${install_work}/prefix
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGZIP=${ZY_GZIP}
  -P ${install_scripts}/install_prefix.cmake)

add_test(NAME install_debian_package COMMAND ${CMAKE_COMMAND}
  -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${install_work}/package
  -DCPACK=${CMAKE_CPACK_COMMAND} -DDPKG=${ZY_DPKG} -DDPKG_DEB=${ZY_DPKG_DEB}
  -DDPKG_SHLIBDEPS=${ZY_DPKG_SHLIBDEPS} -P ${install_scripts}/debian_package.cmake)
set_tests_properties(install_debian_package PROPERTIES FIXTURES_SETUP debian_package)

# lintian on that package; skipped where lintian is not installed.
add_test(NAME install_debian_package_lintian COMMAND ${CMAKE_COMMAND}
  -DPACKAGE_DIR=${install_work}/package -DDPKG=${ZY_DPKG}
  -P ${install_scripts}/lintian.cmake)
set_tests_properties(install_debian_package_lintian PROPERTIES
  FIXTURES_REQUIRED debian_package SKIP_REGULAR_EXPRESSION "SKIPPED: ")

# The README's two set-up commands, and the script that installs their
# packages run against stand-ins for apt, dpkg and sudo.
add_test(NAME install_setup_commands
  COMMAND bash ${install_scripts}/setup_commands.sh ${PROJECT_SOURCE_DIR})

# The programs alone: a configure with the tests off, GoogleTest hidden.
add_test(NAME build_without_tests COMMAND ${CMAKE_COMMAND}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${install_work}/without_tests "-DGENERATOR=${CMAKE_GENERATOR}"
  -P ${install_scripts}/without_tests.cmake)

# One case per page: groff finds nothing to warn about, and the status lines
# it lists are those in the program. ZYDT shares the disk code, so it holds
# the random passes' lines but never prints them.
set(unprinted_ZYDT "Random write test...|Random read test...")
foreach(program ZYDISK ZYDT SYSTEM)
  add_test(NAME man_page_${program} COMMAND ${CMAKE_COMMAND}
    -DPAGE=${PROJECT_SOURCE_DIR}/man/${program}.1 -DPROGRAM=$<TARGET_FILE:${program}>
    "-DUNPRINTED=${unprinted_${program}}" -DGROFF=${ZY_GROFF}
    -P ${install_scripts}/man_page.cmake)
endforeach()

# ZYCHART and zybench print no status lines: their pages have only groff to satisfy.
foreach(program ZYCHART zybench)
  if(ZY_GROFF)
    add_test(NAME man_page_${program} COMMAND ${ZY_GROFF} -ww -z -man ${PROJECT_SOURCE_DIR}/man/${program}.1)
    set_tests_properties(man_page_${program} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    add_test(NAME man_page_${program} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: groff is not installed")
    set_tests_properties(man_page_${program} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  endif()
endforeach()

# A script that misses its tool says so and the test counts as skipped.
set_tests_properties(install_debian_package man_page_ZYDISK man_page_ZYDT man_page_SYSTEM
  PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")

# The libraries the benchmark programs load: the C library alone.
add_test(NAME benchmark_programs_need_the_c_library_alone COMMAND ${CMAKE_COMMAND}
  -DBUILD_DIR=${PROJECT_BINARY_DIR} -P ${install_scripts}/needed_libraries.cmake)
set_tests_properties(benchmark_programs_need_the_c_library_alone PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")

# The room table the build checks: the tree passes, a planted forbidden include fails.
add_test(NAME build_room_table COMMAND ${CMAKE_COMMAND}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${install_work}/room_table
  -P ${install_scripts}/room_table.cmake)
