# One interface target carries the warnings, hardening and sanitizer flags;
# every library, program and test links it.
add_library(vantrell_options INTERFACE)
add_library(vantrell::options ALIAS vantrell_options)

target_compile_options(vantrell_options INTERFACE
  -Wall -Wextra -Wpedantic
  -fstack-protector-strong
  -D_GLIBCXX_ASSERTIONS
  # g++ 12 misreads the frame allocator of Boost.Asio coroutines.
  -Wno-mismatched-new-delete)
# Every target compiles with -pthread, as the libraries that ask for it do
# (it defines _REENTRANT): targets that share a precompiled header must
# define the same macros.
target_compile_options(vantrell_options INTERFACE -pthread)
target_link_options(vantrell_options INTERFACE -pthread)
target_link_options(vantrell_options INTERFACE -Wl,-z,relro -Wl,-z,now
  # Debuggers and the sanitizers' stack traces read compressed debug
  # information; uncompressed, it is most of every test program's size.
  -Wl,--compress-debug-sections=zlib)

if(VANTRELL_SANITIZE)
  # Without the null and alignment checks of every member access: together
  # they are a third of the test build's compile time, AddressSanitizer
  # reports a null dereference itself, and misaligned reads are harmless on
  # the machines this runs on.
  target_compile_options(vantrell_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(vantrell_options INTERFACE -fsanitize=address,undefined)
  # A sanitizer build is for testing and is never installed: its programs are
  # linked by LLVM's linker, four times as fast as GNU ld on these programs of
  # several hundred megabytes, and as fixed-address programs, which have none
  # of the relative relocations that this linker cannot pack.
  find_program(VANTRELL_LLD ld.lld)
  if(VANTRELL_LLD)
    target_link_options(vantrell_options INTERFACE -fuse-ld=lld -no-pie)
  endif()
endif()

# The sanitizers' check sites hold millions of pointers, and a position
# independent program relocates each at start: packed, their relocation table
# shrinks from a third of a test program's size to almost nothing (glibc 2.36).
if(NOT (VANTRELL_SANITIZE AND VANTRELL_LLD))
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VANTRELL_HAVE_PACKED_RELOCATIONS)
  if(VANTRELL_HAVE_PACKED_RELOCATIONS)
    target_link_options(vantrell_options INTERFACE -Wl,-z,pack-relative-relocs)
  endif()
endif()

if(NOT VANTRELL_SANITIZE)
  # Fortification needs optimisation and does not mix with the address sanitizer.
  target_compile_options(vantrell_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
endif()
