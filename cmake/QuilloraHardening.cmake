# The hardening Debian builds its own packages with: stack protector, stack
# clash protection, control-flow protection, fortified libc calls and a
# read-only GOT resolved at start-up. Everything lives on the INTERFACE
# target quillora_hardening; link it into a target to harden that target, or
# leave QUILLORA_HARDENING_ALL on to have every target created after this
# file is included pick it up.
#
# Each flag is probed first, so a toolchain that lacks one (another libc,
# another linker) silently builds without it instead of failing. PIE is not
# set here: Debian's compilers already default to it, and forcing
# POSITION_INDEPENDENT_CODE would turn the static libraries into -fPIC code,
# which gives up inlining across exported functions.

include_guard(GLOBAL)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CMakePushCheckState)

option(QUILLORA_HARDENING "Build with the compiler and linker hardening Debian uses" ON)
option(QUILLORA_HARDENING_ALL "Harden every target defined after the hardening module" ON)

# Read by the packaging tests, which check the result.
set(QUILLORA_HARDENED OFF)
set(QUILLORA_HARDENED_FORTIFY OFF)

add_library(quillora_hardening INTERFACE)

# The sanitizers bring their own checks and their own allocator; mixing them
# with _FORTIFY_SOURCE only hides reports, so sanitizer builds stay unhardened.
# These are the flags of an ELF platform; MinGW would need libssp and knows
# no relro, and a Windows build gets its hardening from the platform's own.
if(QUILLORA_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT QUILLORA_SANITIZE
   AND NOT QUILLORA_FUZZ AND NOT WIN32)
    set(QUILLORA_HARDENED ON)

    check_cxx_compiler_flag(-fstack-protector-strong QUILLORA_HAVE_STACK_PROTECTOR_STRONG)
    if(QUILLORA_HAVE_STACK_PROTECTOR_STRONG)
        target_compile_options(quillora_hardening INTERFACE -fstack-protector-strong)
    endif()
    check_cxx_compiler_flag(-fstack-clash-protection QUILLORA_HAVE_STACK_CLASH_PROTECTION)
    if(QUILLORA_HAVE_STACK_CLASH_PROTECTION)
        target_compile_options(quillora_hardening INTERFACE -fstack-clash-protection)
    endif()
    # x86 only; the probe fails elsewhere. The binary is only marked as
    # protected once the C library's start files are built with it too.
    check_cxx_compiler_flag(-fcf-protection QUILLORA_HAVE_CF_PROTECTION)
    if(QUILLORA_HAVE_CF_PROTECTION)
        target_compile_options(quillora_hardening INTERFACE -fcf-protection)
    endif()

    # glibc only fortifies optimised code, and warns at -O0, so the probe
    # compiles optimised and treats that warning as a failure. The -U keeps
    # toolchains that predefine a level from warning about the redefinition.
    cmake_push_check_state(RESET)
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -Werror")
    check_cxx_source_compiles([[
        #include <cstring>
        int main(int argc, char**) {
            char buffer[8];
            std::memset(buffer, 0, sizeof buffer);
            return buffer[argc & 7];
        }
    ]] QUILLORA_HAVE_FORTIFY_SOURCE)
    cmake_pop_check_state()
    if(QUILLORA_HAVE_FORTIFY_SOURCE)
        set(QUILLORA_HARDENED_FORTIFY ON)
        set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
        target_compile_options(quillora_hardening INTERFACE
            "$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
    endif()

    check_linker_flag(CXX "LINKER:-z,relro,-z,now" QUILLORA_HAVE_RELRO_NOW)
    if(QUILLORA_HAVE_RELRO_NOW)
        target_link_options(quillora_hardening INTERFACE "LINKER:-z,relro,-z,now")
    endif()
endif()

if(QUILLORA_HARDENING_ALL)
    link_libraries(quillora_hardening)
endif()
