// refuse_io_uring ERRNO PROGRAM [ARGUMENT]...: runs the program in a sandbox
// whose kernel refuses io_uring_setup with the given error number, as a
// container's seccomp profile or kernel.io_uring_disabled does.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
constexpr unsigned native_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_architecture = AUDIT_ARCH_AARCH64;
#else
#error "refuse_io_uring knows the system call numbers of x86-64 and AArch64 only"
#endif

int main(int argument_count, char** arguments) {
  if (argument_count < 3) {
    std::fprintf(stderr, "usage: refuse_io_uring ERRNO PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  auto refusal = static_cast<unsigned>(std::atoi(arguments[1]));
  // Jump offsets count the instructions to skip. A foreign architecture falls to the first ALLOW,
  // since its call numbers differ; the native one skips that and loads the call number.
  // io_uring_setup then goes on to the ERRNO return, and another number skips it to reach the last
  // ALLOW.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_architecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (refusal & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The order matters: without no_new_privs, the kernel accepts a filter only from a privileged
  // process.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("refuse_io_uring: seccomp");
    return 2;
  }
  // The filter stays in force across execv, which returns only if it failed.
  execv(arguments[2], arguments + 2);
  std::perror("refuse_io_uring: exec");
  return 2;
}
