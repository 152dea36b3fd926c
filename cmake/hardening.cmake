# Hardening for everything the build compiles and links, as Debian builds its
# packages: stack protection, checked string and memory calls where the
# optimiser knows the buffer sizes, position-independent executables, and a
# read-only relocation table bound at start-up. Measured against a build
# without it (-DZY_HARDENING=OFF) with bench/system_bench.sh and
# bench/zydt_vs_dd.sh: the timed loops run at the same speed.
option(ZY_HARDENING "Build with stack protection, fortified calls, PIE and full RELRO" ON)
if(NOT ZY_HARDENING)
  return()
endif()

# Every library here is static and ends up in one of the executables, so all
# code is compiled as for an executable (-fPIE, not the -fPIC that CMake would
# give the libraries, which reaches the program's own arrays through the GOT).
add_compile_options(-fPIE -fstack-protector-strong)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
# The checked calls need the optimiser's view of object sizes; glibc refuses
# _FORTIFY_SOURCE without optimisation, so a Debug build goes without. A
# toolchain that already defines it gets this project's level instead.
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro,-z,now)
