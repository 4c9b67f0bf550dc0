# hardening-check on the installed program, and _FORTIFY_SOURCE on every
# compiled source file.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
if(NOT HARDENED)
    message("SKIPPED: this build is configured without hardening (sanitizers or QUILLORA_HARDENING=OFF)")
    return()
endif()
packaging_require_tool(hardening_check hardening-check devscripts)

set(program "${STAGE}/usr/bin/quillora")
if(NOT EXISTS "${program}")
    packaging_fail("${program} was not installed")
endif()

# Two of hardening-check's verdicts do not depend on this build:
# - control-flow protection: the binary is only marked once every object in
#   it is, and Debian 12's C start files are not;
# - fortify: it passes only if the binary calls a fortified libc function.
#   The program's own code makes no libc call whose bounds the compiler
#   could check; its memcpy and memset come from the C++ library's inline
#   code, which glibc does not fortify. Whether _FORTIFY_SOURCE was on is
#   read from the compile commands below instead.
packaging_run(rc lines "${hardening_check}" --nofortify --nocfprotection "${program}")
list(JOIN lines "\n" report)
message("${report}")
if(NOT rc EQUAL 0)
    packaging_fail("hardening-check failed on ${program}")
endif()

if(NOT CONFIG MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    message("_FORTIFY_SOURCE is for optimised builds only; ${CONFIG} is not checked")
    return()
endif()
if(NOT FORTIFY)
    packaging_fail("The toolchain refused _FORTIFY_SOURCE=2 in an optimised build")
endif()
set(database "${BUILD_DIR}/compile_commands.json")
if(NOT EXISTS "${database}")
    message("SKIPPED: ${database} is missing (CMAKE_EXPORT_COMPILE_COMMANDS is off)")
    return()
endif()
file(READ "${database}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(unfortified "")
set(checked 0)
foreach(index RANGE ${last})
    string(JSON file GET "${json}" ${index} file)
    string(FIND "${file}" "${SOURCE_DIR}/src/" at)
    if(NOT at EQUAL 0)
        continue()
    endif()
    string(JSON command GET "${json}" ${index} command)
    math(EXPR checked "${checked} + 1")
    if(NOT command MATCHES "-D_FORTIFY_SOURCE=2( |$)")
        list(APPEND unfortified "${file}")
    endif()
endforeach()
if(checked EQUAL 0)
    packaging_fail("No program source in ${database}")
endif()
if(unfortified)
    list(JOIN unfortified "\n" text)
    packaging_fail("Compiled without -D_FORTIFY_SOURCE=2:\n${text}")
endif()
message("_FORTIFY_SOURCE=2 on all ${checked} program sources")
